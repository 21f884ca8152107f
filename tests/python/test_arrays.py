import pickle
import threading
import time

import numpy as np
import pytest

import rindel
from conftest import label_map

KEPT = [(255, 0, 0), (0, 0, 255), (10, 200, 30)]


def distances(image, kept, metric):
    """Each pixel's distance to each kept colour: H x W x len(kept)."""
    diff = image[..., None, :3].astype(np.int64) - np.array(kept, dtype=np.int64)
    if metric == "channel":
        return np.abs(diff).max(axis=-1).astype(float)
    return np.sqrt((diff**2).sum(axis=-1))


def reference_fill(image, kept, fill, tolerance=0, metric="rgb", snap=False, listed=False):
    result = image.copy()
    d = distances(image, kept, metric)
    near = (d <= tolerance).any(axis=-1)
    exact = (d == 0).any(axis=-1)
    visible = image[..., 3] != 0 if image.shape[2] == 4 else np.ones(image.shape[:2], bool)
    if listed:
        result[exact & visible, :3] = fill
        return result
    result[~near & visible, :3] = fill
    if snap:
        nearest = np.array(kept, dtype=np.uint8)[d.argmin(axis=-1)]
        chosen = near & visible
        result[chosen, :3] = nearest[chosen]
    return result


@pytest.mark.parametrize(
    "options",
    [
        dict(),
        dict(listed=True),
        dict(tolerance=40),
        dict(tolerance=40, metric="channel"),
        dict(tolerance=60, snap=True),
        dict(tolerance=25.5, metric="channel", snap=True),
    ],
    ids=lambda o: ",".join(f"{k}={v}" for k, v in o.items()) or "exact",
)
@pytest.mark.parametrize("channels", [3, 4])
def test_fill_equals_numpy(rng, options, channels):
    # Odd sizes, so that no row is a multiple of anything the engine pads to.
    image = label_map(rng, 47, 33, KEPT + [(12, 190, 40), (250, 20, 10)], stray=0.2,
                      channels=channels)
    before = image.copy()
    table_options = {k: options[k] for k in ("tolerance", "metric") if k in options}
    table = rindel.Table(KEPT, **table_options)
    fill_options = {k: options[k] for k in ("snap", "listed") if k in options}
    result = rindel.fill(image, table, (1, 2, 3), **fill_options)
    expected = reference_fill(image, KEPT, (1, 2, 3), **options)
    np.testing.assert_array_equal(result, expected)
    np.testing.assert_array_equal(image, before)  # the input is never changed
    if channels == 4:
        np.testing.assert_array_equal(result[..., 3], image[..., 3])
        hidden = image[..., 3] == 0
        np.testing.assert_array_equal(result[hidden], image[hidden])


@pytest.mark.parametrize("metric", ["rgb", "channel", "ciede2000"])
@pytest.mark.parametrize("channels", [3, 4])
def test_remap_gives_the_nearest_kept_colour(rng, metric, channels):
    image = label_map(rng, 31, 29, KEPT, stray=0.5, channels=channels)
    table = rindel.Table(KEPT, metric=metric)
    result = rindel.remap(image, table)
    visible = image[..., 3] != 0 if channels == 4 else np.ones(image.shape[:2], bool)
    assert set(map(tuple, result[visible][:, :3])) <= set(KEPT)
    np.testing.assert_array_equal(result[~visible], image[~visible])
    if metric != "ciede2000":
        d = distances(image, KEPT, metric)
        nearest = np.array(KEPT, dtype=np.uint8)[d.argmin(axis=-1)]
        np.testing.assert_array_equal(result[visible][:, :3], nearest[visible])


def test_edges_prefer_the_neighbours_kept_colours():
    red, blue, violet = (255, 0, 0), (0, 0, 255), (110, 0, 150)
    blend = (100, 0, 160)  # nearest to violet, which no neighbour has
    image = np.array([[red, blend, blue]] * 3, dtype=np.uint8)
    table = rindel.Table([red, blue, violet])
    assert tuple(rindel.remap(image, table)[1, 1]) == violet
    assert tuple(rindel.remap(image, table, edges=True)[1, 1]) == blue
    snapped = rindel.fill(image, rindel.Table([red, blue, violet], tolerance=200), (0, 0, 0),
                          snap=True, edges=True)
    assert tuple(snapped[1, 1]) == blue


def test_check_counts_the_stray_pixels(rng):
    image = label_map(rng, 40, 40, KEPT)
    image[0, :5] = (9, 9, 9)
    image[1, :3] = (8, 8, 8)
    image[2, :3] = (7, 7, 7)
    result = rindel.check(image, rindel.Table(KEPT))
    assert (result.pixels, result.colours) == (11, 3)
    # Equal counts in red, green, blue order.
    assert result.most_frequent == [((9, 9, 9), 5), ((7, 7, 7), 3), ((8, 8, 8), 3)]
    assert not result.clean
    assert rindel.check(image, rindel.Table(KEPT), most_frequent=1).most_frequent == [
        ((9, 9, 9), 5)
    ]
    assert rindel.check(image, rindel.Table(KEPT + [(9, 9, 9), (8, 8, 8), (7, 7, 7)])).clean
    assert pickle.loads(pickle.dumps(result)).most_frequent == result.most_frequent


def test_to_indexed_gives_each_pixel_its_kept_colours_index(rng):
    image = label_map(rng, 19, 23, KEPT, channels=4)
    image[..., 3] = np.where(image[..., 3] == 128, 0, image[..., 3])
    table = rindel.Table(KEPT + [KEPT[0]])  # a colour twice has one entry
    indices, palette = rindel.to_indexed(image, table)
    assert indices.shape == (19, 23) and indices.dtype == np.uint8
    np.testing.assert_array_equal(palette, np.array(KEPT + [(0, 0, 0)], np.uint8))
    visible = image[..., 3] == 255
    np.testing.assert_array_equal(palette[indices][visible], image[visible][:, :3])
    assert (indices[~visible] == len(KEPT)).all()
    # Opaque: no entry for transparency.
    indices, palette = rindel.to_indexed(np.ascontiguousarray(image[..., :3]), table)
    assert len(palette) == len(KEPT)
    for change, code in [((0, 0, (1, 2, 3, 255)), "not_in_palette"),
                         ((0, 0, (255, 0, 0, 9)), "partly_transparent_in_palette")]:
        broken = image.copy()
        broken[change[0], change[1]] = change[2]
        with pytest.raises(rindel.EncodeError) as raised:
            rindel.to_indexed(broken, table)
        assert raised.value.code == code


def test_out_receives_the_result_in_place(rng):
    image = label_map(rng, 20, 30, KEPT, stray=0.3)
    expected = rindel.fill(image, rindel.Table(KEPT), (0, 0, 0))
    out = np.empty_like(image)
    assert rindel.fill(image, rindel.Table(KEPT), (0, 0, 0), out=out) is out
    np.testing.assert_array_equal(out, expected)
    assert rindel.fill(image, rindel.Table(KEPT), (0, 0, 0), out=image) is image
    np.testing.assert_array_equal(image, expected)


@pytest.mark.parametrize(
    "image, error, words",
    [
        (np.zeros((4, 4, 3), np.float32), TypeError, "uint8"),
        (np.zeros((4, 4), np.uint8), ValueError, "(4, 4)"),
        (np.zeros((4, 4, 2), np.uint8), ValueError, "(4, 4, 2)"),
        (np.zeros((4, 8, 3), np.uint8)[:, ::2], ValueError, "C-contiguous"),
        (np.zeros((3, 4, 4), np.uint8).transpose(1, 0, 2), ValueError, "C-contiguous"),
        ([[[0, 0, 0]]], TypeError, "list"),
    ],
    ids=["float", "2d", "two-channels", "strided", "transposed", "list"],
)
def test_wrong_arrays_are_refused(image, error, words):
    table = rindel.Table(KEPT)
    for call in (
        lambda: rindel.fill(image, table, (0, 0, 0)),
        lambda: rindel.remap(image, table),
        lambda: rindel.check(image, table),
    ):
        with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
            call()


def test_arrays_made_elsewhere_are_read(rng):
    image = label_map(rng, 8, 9, KEPT, stray=0.5)
    expected = rindel.fill(image, rindel.Table(KEPT), (0, 0, 0))
    # Their dtype objects are not NumPy's own uint8 instance.
    for other in (pickle.loads(pickle.dumps(image)), image.view(np.dtype("B")),
                  np.frombuffer(image.tobytes(), dtype=np.dtype("=u1")).reshape(image.shape)):
        np.testing.assert_array_equal(rindel.fill(other, rindel.Table(KEPT), (0, 0, 0)), expected)


def test_wrong_out_is_refused():
    image = np.zeros((4, 4, 3), np.uint8)
    table = rindel.Table(KEPT)
    with pytest.raises(ValueError, match="shape of image"):
        rindel.fill(image, table, (0, 0, 0), out=np.zeros((4, 4, 4), np.uint8))
    frozen = np.zeros((4, 4, 3), np.uint8)
    frozen.flags.writeable = False
    with pytest.raises(ValueError, match="writable"):
        rindel.fill(image, table, (0, 0, 0), out=frozen)


def test_an_empty_image_gives_an_empty_result():
    image = np.zeros((0, 5, 3), np.uint8)
    assert rindel.fill(image, rindel.Table(KEPT), (0, 0, 0)).shape == (0, 5, 3)
    assert rindel.check(image, rindel.Table(KEPT)).clean


@pytest.mark.parametrize(
    "make, error, code",
    [
        (lambda: rindel.Table([(256, 0, 0)]), rindel.UsageError, "bad_table_row"),
        (lambda: rindel.Table(["1,2"]), rindel.UsageError, "needs_three_components"),
        (lambda: rindel.Table(KEPT, tolerance=-1), rindel.UsageError, "bad_tolerance"),
        (lambda: rindel.Table(KEPT, tolerance=float("nan")), rindel.UsageError, "bad_tolerance"),
        (lambda: rindel.Table(KEPT, metric="lab"), rindel.UsageError, "unknown_metric"),
        (lambda: rindel.fill(np.zeros((2, 2, 3), np.uint8), rindel.Table(KEPT), (0, 0, 300)),
         rindel.UsageError, "bad_fill_colour"),
        (lambda: rindel.fill(np.zeros((2, 2, 3), np.uint8), rindel.Table(KEPT), (0, 0, 0),
                             edges=True), rindel.UsageError, "edges_need_snap"),
        (lambda: rindel.fill(np.zeros((2, 2, 3), np.uint8), rindel.Table(KEPT, tolerance=3),
                             (0, 0, 0), listed=True), rindel.UsageError, "listed_is_exact"),
    ],
    ids=["component", "two-parts", "negative", "nan", "metric", "fill", "edges", "listed"],
)
def test_refusals_carry_the_message_and_a_code(make, error, code):
    with pytest.raises(error) as raised:
        make()
    assert raised.value.code == code
    assert isinstance(raised.value, rindel.Error) and isinstance(raised.value, ValueError)
    # The system's own text, in Japanese.
    assert any(ord(c) > 0x3000 for c in raised.value.message)


def test_a_table_pickles_with_its_colours_and_tolerance():
    table = rindel.Table(KEPT + ["7,8,9"], tolerance=2.5, metric="channel")
    again = pickle.loads(pickle.dumps(table))
    assert again.colours == table.colours == KEPT + [(7, 8, 9)]
    assert (again.tolerance, again.metric) == (2.5, "channel")
    image = np.array([[[9, 10, 11], [20, 20, 20]]], np.uint8)
    np.testing.assert_array_equal(rindel.fill(image, again, (0, 0, 0)),
                                  rindel.fill(image, table, (0, 0, 0)))


@pytest.mark.parametrize(
    "name, text",
    [
        ("keep.txt", "255,0,0\r\n0,0,255\r\n10,200,30\r\n"),
        ("keep.gpl", "GIMP Palette\nName: labels\n#\n255   0   0 road\n  0   0 255 sky\n"
                     " 10 200  30 tree\n"),
        ("keep.hex", "ff0000\n0000ff\n0ac81e\n"),
    ],
    ids=["colour-file", "gimp", "hex"],
)
def test_a_table_is_read_from_every_kind_of_file(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    table = rindel.Table.from_file(path, tolerance=3)
    assert table.colours == KEPT and table.tolerance == 3
    assert pickle.loads(pickle.dumps(table)).colours == KEPT


def test_a_table_file_that_keeps_nothing_is_refused(tmp_path):
    empty = tmp_path / "empty.txt"
    empty.write_text("")
    with pytest.raises(rindel.UsageError) as raised:
        rindel.Table.from_file(empty)
    assert raised.value.code == "nothing_kept"
    with pytest.raises(rindel.UsageError) as raised:
        rindel.Table.from_file(tmp_path / "missing.txt")
    assert raised.value.code == "file_open"


def test_a_table_that_keeps_nothing_paints_everything_or_nothing():
    image = np.full((3, 3, 3), 77, np.uint8)
    empty = rindel.Table([])
    assert (rindel.fill(image, empty, (1, 1, 1)) == 1).all()
    np.testing.assert_array_equal(rindel.fill(image, empty, (1, 1, 1), listed=True), image)
    np.testing.assert_array_equal(rindel.remap(image, empty), image)
    with pytest.raises(rindel.UsageError) as raised:
        rindel.check(image, empty)
    assert raised.value.code == "nothing_kept"


def _painted_in_another_thread(call):
    """How often this thread ran while call ran in another one."""
    window = {}

    def run():
        window["start"] = time.perf_counter()
        call()
        window["end"] = time.perf_counter()

    worker = threading.Thread(target=run)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
        time.sleep(0.0005)
    worker.join()
    return sum(window["start"] < t < window["end"] for t in ticks), window["end"] - window["start"]


def test_calls_let_other_threads_run(rng):
    image = label_map(rng, 2500, 2500, KEPT, stray=0.3)
    table = rindel.Table(KEPT, tolerance=30, metric="ciede2000")
    for call in (
        lambda: rindel.fill(image, table, (0, 0, 0), snap=True, threads=1),
        lambda: rindel.remap(image, table, threads=1),
        lambda: rindel.check(image, table, threads=1),
    ):
        ticks, seconds = _painted_in_another_thread(call)
        # Held, the GIL would let this thread run at most at the call's two ends.
        assert ticks >= 5, f"{ticks} ticks in {seconds:.3f} s"


def test_set_threads_bounds_the_calls():
    default = rindel.get_threads()
    assert 1 <= default <= rindel.available_cores() or default >= 1
    try:
        rindel.set_threads(2)
        assert rindel.get_threads() == 2
    finally:
        rindel.set_threads(0)
    assert rindel.get_threads() == default
    with pytest.raises(ValueError):
        rindel.set_threads(-1)


@pytest.mark.parametrize("value, expected", [("3", "3"), ("1", "1"), ("0", None), ("x", None)])
def test_rindel_num_threads_sets_the_default(value, expected):
    import os
    import subprocess
    import sys

    done = subprocess.run(
        [sys.executable, "-c", "import rindel; print(rindel.get_threads(), rindel.available_cores())"],
        env={**os.environ, "RINDEL_NUM_THREADS": value}, capture_output=True, text=True, check=True)
    threads, cores = done.stdout.split()
    # What is no positive number leaves the CPUs the process may use.
    assert threads == (expected or cores)
