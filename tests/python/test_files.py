import os
import shutil
import subprocess

import numpy as np
import pytest

import rindel
from conftest import label_map

KEPT = [(255, 0, 0), (0, 0, 255), (10, 200, 30)]
KEEP_ARGS = [a for c in KEPT for a in ("--keep", ",".join(map(str, c)))]


def run_cli(cli, *args, check=True):
    return subprocess.run([cli, *map(str, args)], capture_output=True, check=check)


@pytest.fixture
def pictures(tmp_path, rng):
    """Small label maps with strays in every format written, one with alpha."""
    folder = tmp_path / "in"
    folder.mkdir()
    paths = []
    for i, format in enumerate(["png", "bmp", "gif", "tiff", "webp", "png"]):
        image = label_map(rng, 21 + i, 18, KEPT, stray=0.1, channels=4 if i == 5 else 3)
        if format == "gif":
            image = rindel.remap(image, rindel.Table(KEPT + [(1, 2, 3)]))
        path = folder / f"p{i}.{format}"
        rindel.write(path, image)
        paths.append(path)
    return paths


CASES = [
    ("fill", dict(fill=(0, 0, 0)), ["--fill", "0,0,0"], {}),
    ("fill", dict(fill=(0, 0, 0), snap=True), ["--fill", "0,0,0", "--snap", "--tolerance", "60"],
     dict(tolerance=60)),
    ("fill", dict(fill=(9, 9, 9), snap=True, edges=True),
     ["--fill", "9,9,9", "--snap", "--edges", "--tolerance", "30", "--metric", "channel"],
     dict(tolerance=30, metric="channel")),
    ("fill", dict(fill=(0, 0, 0), listed=True), ["--fill", "0,0,0", "--listed"], {}),
    ("remap", dict(), [], {}),
    ("remap", dict(edges=True), ["--edges", "--metric", "ciede2000"], dict(metric="ciede2000")),
]


@pytest.mark.parametrize("command, options, cli_args, table_options", CASES,
                         ids=["fill", "snap", "edges-channel", "listed", "remap", "remap-edges"])
def test_files_are_byte_identical_to_the_cli(tmp_path, pictures, rindel_cli, command, options,
                                             cli_args, table_options):
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    ours.mkdir(), theirs.mkdir()
    table = rindel.Table(KEPT, **table_options)
    run = rindel.fill_files if command == "fill" else rindel.remap_files
    results = run(pictures, table, **options, out_dir=ours, jobs=3)
    run_cli(rindel_cli, command, *KEEP_ARGS, *cli_args, "--out-dir", theirs, *pictures)
    assert [r.status for r in results] == ["written"] * len(pictures)
    for path, result in zip(pictures, results):
        assert result.output == str(ours / path.name)
        assert (ours / path.name).read_bytes() == (theirs / path.name).read_bytes(), path.name
        # The count is of the pixels the result shows changed.
        before, after = rindel.read(path), rindel.read(ours / path.name)
        assert result.pixels_changed == int((before != after).any(axis=2).sum())


def test_indexed_results_are_the_clis(tmp_path, pictures, rindel_cli):
    pngs = [pictures[0]]
    table = rindel.Table(KEPT)
    out = tmp_path / "ours"
    out.mkdir()
    results = rindel.fill_files(pictures, table, (0, 0, 0), out_dir=out, indexed=True, format="png")
    # Partly transparent pixels have no entry of their own.
    assert [r.code for r in results] == [""] * 5 + ["partly_transparent_in_palette"]
    for path in pngs:
        cli_out = tmp_path / f"cli-{path.name}"
        run_cli(rindel_cli, "fill", *KEEP_ARGS, "--fill", "0,0,0", "--indexed", "-o", cli_out, path)
        assert (out / path.name).read_bytes() == cli_out.read_bytes()


def test_in_place_with_backup_then_again_writes_nothing(tmp_path, pictures, rindel_cli):
    ours = [tmp_path / "ours" / p.name for p in pictures]
    theirs = [tmp_path / "theirs" / p.name for p in pictures]
    for folder in ("ours", "theirs"):
        shutil.copytree(pictures[0].parent, tmp_path / folder)
    originals = [p.read_bytes() for p in pictures]
    table = rindel.Table(KEPT)
    results = rindel.fill_files(ours, table, (0, 0, 0), in_place=True, backup=True)
    run_cli(rindel_cli, "fill", *KEEP_ARGS, "--fill", "0,0,0", "--in-place", "--backup", *theirs)
    assert all(r.status == "written" for r in results)
    for mine, cli, original in zip(ours, theirs, originals):
        assert mine.read_bytes() == cli.read_bytes()
        backup = mine.with_name(mine.stem + "_backup" + mine.suffix)
        assert backup.read_bytes() == original
    stamps = [os.stat(p).st_mtime_ns for p in ours]
    again = rindel.fill_files(ours, table, (0, 0, 0), in_place=True)
    assert [r.status for r in again] == ["unchanged"] * len(ours)
    assert all(r.pixels_changed == 0 and r.notices for r in again)
    assert [os.stat(p).st_mtime_ns for p in ours] == stamps


def test_a_failing_file_is_reported_and_the_others_done(tmp_path, pictures):
    corrupt = tmp_path / "in" / "corrupt.png"
    corrupt.write_bytes(pictures[0].read_bytes()[:60])
    jpeg = tmp_path / "in" / "photo.jpg"
    jpeg.write_bytes(b"\xff\xd8\xff\xe0" + b"\0" * 20)
    out = tmp_path / "out"
    out.mkdir()
    paths = [pictures[0], corrupt, tmp_path / "missing.bmp", pictures[1]]
    results = rindel.fill_files(paths, rindel.Table(KEPT), (0, 0, 0), out_dir=out)
    assert [r.status for r in results] == ["written", "failed", "failed", "written"]
    assert [r.code for r in results] == ["", "bad_picture", "file_open", ""]
    with pytest.raises(rindel.DecodeError):
        results[1].raise_for_status()
    assert sorted(os.listdir(out)) == sorted([pictures[0].name, pictures[1].name])
    # A JPEG is never written back over itself.
    refused = rindel.fill_files([jpeg], rindel.Table(KEPT), (0, 0, 0), in_place=True)[0]
    assert (refused.status, refused.code) == ("failed", "cannot_overwrite")


@pytest.mark.parametrize(
    "call, code",
    [
        (lambda p, o: rindel.fill_files(p, rindel.Table(KEPT), (0, 0, 0)), "one_target_needed"),
        (lambda p, o: rindel.fill_files(p, rindel.Table(KEPT), (0, 0, 0), out_dir=o, format="jpg"),
         "cannot_save_as"),
        (lambda p, o: rindel.fill_files(p, rindel.Table(KEPT), "0,0", out_dir=o),
         "needs_three_components"),
        (lambda p, o: rindel.fill_files(p, rindel.Table(KEPT), (0, 0, 0), out_dir=o, edges=True),
         "edges_need_snap"),
        (lambda p, o: rindel.fill_files(p + p, rindel.Table(KEPT), (0, 0, 0), out_dir=o),
         "same_output_twice"),
        (lambda p, o: rindel.remap_files(p, rindel.Table([]), out_dir=o), "nothing_kept"),
    ],
    ids=["no-target", "jpeg", "colour", "edges", "twice", "nothing-kept"],
)
def test_what_the_cli_refuses_is_refused_before_any_file(tmp_path, pictures, call, code):
    out = tmp_path / "out"
    out.mkdir()
    with pytest.raises(rindel.UsageError) as raised:
        call(pictures[:2], out)
    assert raised.value.code == code
    assert os.listdir(out) == []


def test_fill_file_raises_and_leaves_no_result(tmp_path, pictures):
    bad = tmp_path / "bad.bmp"
    bad.write_bytes(b"BM" + b"\x01" * 40)
    with pytest.raises(rindel.DecodeError):
        rindel.fill_file(bad, tmp_path / "out.bmp", table=rindel.Table(KEPT), fill=(0, 0, 0))
    assert not (tmp_path / "out.bmp").exists()
    result = rindel.fill_file(pictures[0], tmp_path / "out.png", table=rindel.Table(KEPT),
                              fill=(0, 0, 0))
    assert result.status == "written" and result.pixels_changed > 0
    np.testing.assert_array_equal(
        rindel.read(tmp_path / "out.png"),
        rindel.fill(rindel.read(pictures[0]), rindel.Table(KEPT), (0, 0, 0)))


def test_a_large_picture_streams_to_the_clis_bytes(tmp_path, rng, rindel_cli):
    # Past 64 MB of rows the commands read and write in bands.
    image = np.repeat(np.repeat(label_map(rng, 80, 64, KEPT, stray=0.01), 64, 0), 80, 1)
    source = tmp_path / "large.png"
    rindel.write(source, np.ascontiguousarray(image))
    result = rindel.fill_file(source, tmp_path / "ours.png", table=rindel.Table(KEPT),
                              fill=(0, 0, 0))
    run_cli(rindel_cli, "fill", *KEEP_ARGS, "--fill", "0,0,0", "-o", tmp_path / "theirs.png",
            source)
    assert result.pixels_changed is None  # not counted in bands
    assert (tmp_path / "ours.png").read_bytes() == (tmp_path / "theirs.png").read_bytes()


def test_check_files_agrees_with_the_cli(tmp_path, pictures, rindel_cli):
    table = rindel.Table(KEPT, tolerance=5)
    missing = tmp_path / "missing.png"
    results = rindel.check_files(pictures + [missing], table, jobs=2)
    done = run_cli(rindel_cli, "check", *KEEP_ARGS, "--tolerance", "5", *pictures, check=False)
    lines = done.stdout.decode().splitlines()
    expected = {}
    for line in lines:
        if not line.startswith("\t"):
            path, pixels, colours = line.split("\t")
            expected[path] = [int(pixels), int(colours)]
        else:
            _, colour, pixels = line.split("\t")
            expected[path].append((tuple(map(int, colour.split(","))), int(pixels)))
    for path, result in zip(pictures, results):
        if result.status == "clean":
            assert str(path) not in expected
        else:
            assert result.status == "stray"
            r = result.report
            assert [r.pixels, r.colours, *r.most_frequent] == expected[str(path)]
    assert (results[-1].status, results[-1].code) == ("failed", "file_open")


@pytest.mark.parametrize("format", [None, "bmp", "tiff"])
def test_fill_bytes_is_the_clis_stream(tmp_path, pictures, rindel_cli, format):
    data = pictures[0].read_bytes()
    ours = rindel.fill_bytes(data, rindel.Table(KEPT), (0, 0, 0), format=format)
    extra = ["--format", format] if format else []
    theirs = run_cli(rindel_cli, "fill", *KEEP_ARGS, "--fill", "0,0,0", *extra, "-o", "-",
                     pictures[0]).stdout
    assert ours == theirs
    remapped = rindel.remap_bytes(bytearray(data), rindel.Table(KEPT))
    assert set(map(tuple, rindel.read(remapped).reshape(-1, 3))) <= set(KEPT)
    with pytest.raises(rindel.DecodeError):
        rindel.fill_bytes(data[:30], rindel.Table(KEPT), (0, 0, 0))


def test_a_temporary_name_is_read_by_its_content(tmp_path, pictures, rindel_cli):
    part = tmp_path / "upload.png.part"
    shutil.copy(pictures[0], part)
    out = tmp_path / "out"
    out.mkdir()
    result = rindel.fill_files([part], rindel.Table(KEPT), (0, 0, 0), out_dir=out)[0]
    assert result.status == "written"
    written = (out / part.name).read_bytes()
    assert written[:8] == b"\x89PNG\r\n\x1a\n"
    expected = tmp_path / "expected.png"
    run_cli(rindel_cli, "fill", *KEEP_ARGS, "--fill", "0,0,0", "-o", expected, pictures[0])
    assert written == expected.read_bytes()
    in_place = rindel.fill_file(part, table=rindel.Table(KEPT), fill=(0, 0, 0), in_place=True)
    assert in_place.status == "written" and part.read_bytes() == written
