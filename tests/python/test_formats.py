import os
import subprocess

import numpy as np
import pytest

import rindel
from conftest import label_map

KEPT = [(255, 0, 0), (0, 0, 255), (10, 200, 30)]


@pytest.mark.parametrize("format", ["bmp", "png", "gif", "webp", "tiff"])
@pytest.mark.parametrize("channels", [3, 4])
def test_write_then_read_gives_the_pixels_back(tmp_path, rng, format, channels):
    image = label_map(rng, 23, 17, KEPT, channels=channels)
    if channels == 4:
        image[..., 3] = np.where(image[..., 3] == 128, 255, image[..., 3])  # GIF: on or off
        image[image[..., 3] == 0, :3] = 0
    path = tmp_path / f"picture.{format}"
    rindel.write(path, image)
    back = rindel.read(path)
    np.testing.assert_array_equal(back, image)
    # The content tells the format, whatever the name; bytes read as the file does.
    np.testing.assert_array_equal(rindel.read(path.read_bytes()), image)
    np.testing.assert_array_equal(rindel.read(memoryview(path.read_bytes())), image)


def test_a_temporary_name_does_not_decide_the_format(tmp_path, rng):
    image = label_map(rng, 9, 9, KEPT)
    part = tmp_path / "x.png.part"
    with pytest.raises(rindel.UsageError) as raised:
        rindel.write(part, image)
    assert raised.value.code == "unknown_output_format"
    rindel.write(part, image, format="png")
    assert part.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    np.testing.assert_array_equal(rindel.read(part), image)
    np.testing.assert_array_equal(rindel.read(part, format="png"), image)
    with pytest.raises(rindel.DecodeError) as raised:
        rindel.read(part, format="gif")
    assert raised.value.code == "bad_picture"
    # A BMP named .png is a BMP.
    rindel.write(tmp_path / "y.png", image, format="bmp")
    np.testing.assert_array_equal(rindel.read(tmp_path / "y.png"), image)


def test_a_palette_png_has_the_palette_in_its_order(tmp_path, rng):
    image = label_map(rng, 12, 10, KEPT)
    path = tmp_path / "labels.png"
    rindel.write(path, image, palette=list(reversed(KEPT)))
    data = path.read_bytes()
    assert data[25] == 3  # colour type: palette
    plte = data.index(b"PLTE")
    assert data[plte + 4 : plte + 13] == bytes(sum(reversed(KEPT), ()))
    np.testing.assert_array_equal(rindel.read(path), image)
    with pytest.raises(rindel.EncodeError) as raised:
        rindel.write(path, image, palette=KEPT[:1])
    assert raised.value.code == "not_in_palette"
    assert path.read_bytes() == data  # a refused write leaves the file as it was
    with pytest.raises(rindel.UsageError):
        rindel.write(tmp_path / "x.bmp", image, palette=KEPT)


@pytest.mark.parametrize(
    "source, error, code",
    [
        (b"", rindel.DecodeError, "empty_picture"),
        (b"\x89PNG\r\n\x1a\n" + b"\0" * 40, rindel.DecodeError, "bad_picture"),
        (b"GIF89a\x01", rindel.DecodeError, "bad_picture"),
        (b"BM" + b"\xff" * 60, rindel.DecodeError, "bad_picture"),
        ("/nonexistent/picture.png", rindel.FileError, "file_open"),
    ],
    ids=["empty", "png-zeros", "gif-cut", "bmp-junk", "missing"],
)
def test_unreadable_pictures_raise_their_kind(source, error, code):
    with pytest.raises(error) as raised:
        rindel.read(source)
    assert raised.value.code == code, raised.value.message


def test_cut_and_flipped_files_never_crash(tmp_path, rng):
    image = label_map(rng, 16, 16, KEPT, channels=4)
    for format in ("bmp", "png", "gif", "webp", "tiff"):
        path = tmp_path / f"p.{format}"
        rindel.write(path, image)
        data = path.read_bytes()
        for cut in range(0, len(data), max(1, len(data) // 25)):
            for mutated in (data[:cut], data[:cut] + bytes([data[cut] ^ 0xFF]) + data[cut + 1 :]):
                try:
                    rindel.read(mutated)
                except rindel.DecodeError:
                    pass


def test_writing_to_a_full_disk_raises_no_space_and_leaves_nothing(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("mounting a small file system takes root")
    mount = tmp_path / "small"
    mount.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(mount)]).returncode:
        pytest.skip("no tmpfs can be mounted here")
    try:
        with pytest.raises(rindel.NoSpaceError) as raised:
            rindel.write(mount / "big.bmp", np.zeros((400, 400, 3), np.uint8))
        assert raised.value.code == "no_space"
        assert isinstance(raised.value, OSError)
        assert os.listdir(mount) == []
    finally:
        subprocess.run(["umount", str(mount)], check=True)


def test_the_cli_reads_what_the_module_writes(tmp_path, rng, rindel_cli):
    image = label_map(rng, 30, 20, KEPT, stray=0.1)
    rindel.write(tmp_path / "in.png", image)
    subprocess.run([rindel_cli, "fill", "--keep", "255,0,0", "--keep", "0,0,255", "--keep",
                    "10,200,30", "--fill", "0,0,0", "-o", str(tmp_path / "out.png"),
                    str(tmp_path / "in.png")], check=True)
    expected = rindel.fill(image, rindel.Table(KEPT), (0, 0, 0))
    np.testing.assert_array_equal(rindel.read(tmp_path / "out.png"), expected)
