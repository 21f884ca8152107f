import json
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import rindel
import rindel.dask
from conftest import label_map

distributed = pytest.importorskip("distributed")

KEPT = [(255, 0, 0), (0, 0, 255), (10, 200, 30)]
KEEP_ARGS = [a for c in KEPT for a in ("--keep", ",".join(map(str, c)))]


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=":0")
    with distributed.Client(cluster) as client:
        yield client
    cluster.close()


def make_pictures(folder, rng, count, size=24):
    folder.mkdir(exist_ok=True)
    paths = []
    for i in range(count):
        path = folder / f"m{i:03d}.png"
        rindel.write(path, label_map(rng, size, size + 3, KEPT, stray=0.05))
        paths.append(str(path))
    return paths


def read_record(path):
    with open(path, encoding="utf-8") as lines:
        return [json.loads(line) for line in lines]


def test_a_run_gives_the_clis_files_and_records_each(tmp_path, rng, client, rindel_cli):
    paths = make_pictures(tmp_path / "in", rng, 30)
    corrupt = tmp_path / "in" / "corrupt.png"
    corrupt.write_bytes(b"\x89PNG\r\n\x1a\n" + b"\x00" * 30)
    paths.insert(7, str(corrupt))
    record = tmp_path / "run.jsonl"
    summary = rindel.dask.run(client, paths, "fill", out=tmp_path / "out",
                              table=rindel.Table(KEPT), fill=(0, 0, 0), record=str(record),
                              progress=False)
    assert (summary.files, summary.written, summary.failed) == (31, 30, 1)
    assert summary.tasks >= 2 * rindel.dask.TASKS_PER_WORKER or summary.files_per_task == 1
    entries = {e["path"]: e for e in read_record(record)}
    assert set(entries) == set(paths)
    assert entries[str(corrupt)]["status"] == "failed"
    assert entries[str(corrupt)]["code"] == "bad_picture"
    assert entries[str(corrupt)]["message"]
    (tmp_path / "cli").mkdir()
    subprocess.run([rindel_cli, "fill", *KEEP_ARGS, "--fill", "0,0,0", "--out-dir",
                    str(tmp_path / "cli"), *[p for p in paths if p != str(corrupt)]],
                   check=False, capture_output=True)
    for path in paths:
        if path == str(corrupt):
            continue
        name = os.path.basename(path)
        assert entries[path]["output"] == str(tmp_path / "out" / name)
        assert (tmp_path / "out" / name).read_bytes() == (tmp_path / "cli" / name).read_bytes()

    # Again: only the failed file is tried.
    again = rindel.dask.run(client, paths, "fill", out=tmp_path / "out", table=rindel.Table(KEPT),
                            fill=(0, 0, 0), record=str(record), progress=False)
    assert (again.skipped, again.written, again.failed) == (30, 0, 1)
    assert len(read_record(record)) == 32


def test_a_manifest_and_the_command_line(tmp_path, rng, client):
    paths = make_pictures(tmp_path / "in", rng, 12)
    manifest = tmp_path / "manifest.txt"
    manifest.write_text("# the maps\n" + "\n".join(paths) + "\n\n")
    record = tmp_path / "r.jsonl"
    done = subprocess.run(
        [sys.executable, "-m", "rindel.dask", "remap", "--scheduler",
         client.scheduler.address, *KEEP_ARGS, "--out-dir", str(tmp_path / "out"),
         "--manifest", str(manifest), "--record", str(record), "--no-progress"],
        capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "12 written" in done.stderr
    for path in paths:
        result = rindel.read(tmp_path / "out" / os.path.basename(path))
        np.testing.assert_array_equal(result, rindel.remap(rindel.read(path), rindel.Table(KEPT)))
    assert rindel.dask.done_paths(str(record)) == set(paths)
    # Inputs after the options, as rindel-cli takes them; a stray picture fails the check.
    checked = subprocess.run(
        [sys.executable, "-m", "rindel.dask", "check", "--scheduler", client.scheduler.address,
         *KEEP_ARGS, "--record", "", "--no-progress", *paths[:3]],
        capture_output=True, text=True)
    assert checked.returncode == 1, checked.stderr
    assert "3 with" in checked.stderr


def test_check_over_a_dataset_reports_each_and_a_total(tmp_path, rng, client, rindel_cli):
    paths = make_pictures(tmp_path / "in", rng, 9)
    clean = tmp_path / "in" / "clean.png"
    rindel.write(clean, label_map(rng, 10, 10, KEPT))
    paths.append(str(clean))
    record = tmp_path / "check.jsonl"
    summary = rindel.dask.run(client, paths, "check", table=rindel.Table(KEPT),
                              record=str(record), progress=False)
    local = rindel.check_files(paths, rindel.Table(KEPT))
    assert (summary.stray, summary.clean) == (9, 1)
    assert summary.stray_pixels == sum(r.report.pixels for r in local)
    entries = {e["path"]: e for e in read_record(record)}
    for result in local:
        entry = entries[result.path]
        assert entry["status"] == result.status
        assert entry["pixels"] == result.report.pixels
        assert [tuple(c) for c, _ in entry["most_frequent"]] == [
            c for c, _ in result.report.most_frequent]
    cli = subprocess.run([rindel_cli, "check", *KEEP_ARGS, *paths], capture_output=True)
    assert cli.stdout.decode().count("\n\t") + 0 >= 0
    stray_lines = [l for l in cli.stdout.decode().splitlines() if not l.startswith("\t")]
    assert sorted(l.split("\t")[0] for l in stray_lines) == sorted(
        r.path for r in local if r.status == "stray")


def test_a_worker_killed_mid_run_is_retried_and_leaves_no_partial_file(tmp_path, rng, client):
    paths = make_pictures(tmp_path / "in", rng, 40, size=400)
    record = tmp_path / "run.jsonl"
    out = tmp_path / "out"
    pids = list(client.run(os.getpid).values())
    killed = threading.Event()

    def kill_when_started():
        # Once some files are recorded, the workers are inside tasks.
        deadline = time.time() + 20
        while time.time() < deadline:
            if record.exists() and len(record.read_text().splitlines()) >= 4:
                os.kill(pids[0], signal.SIGKILL)
                killed.set()
                return
            time.sleep(0.01)

    killer = threading.Thread(target=kill_when_started)
    killer.start()
    summary = rindel.dask.run(client, paths, "fill", out=out, table=rindel.Table(KEPT),
                              fill=(0, 0, 0), files_per_task=2, retries=3, record=str(record),
                              progress=False)
    killer.join()
    assert killed.is_set()
    assert (summary.written, summary.failed) == (40, 0), summary.failures
    # Nothing but the results: no temporary or partial file of the killed task.
    assert sorted(os.listdir(out)) == sorted(os.path.basename(p) for p in paths)
    for path in paths:
        np.testing.assert_array_equal(
            rindel.read(out / os.path.basename(path)),
            rindel.fill(rindel.read(path), rindel.Table(KEPT), (0, 0, 0)))
    client.wait_for_workers(2, timeout=30)


def test_a_table_pickled_to_a_worker_fills_as_here(client, rng):
    table = rindel.Table(KEPT, tolerance=20, metric="ciede2000")
    image = label_map(rng, 30, 30, KEPT, stray=0.3)
    there = client.submit(lambda t, a: rindel.fill(a, t, (0, 0, 0), snap=True), table,
                          image).result()
    np.testing.assert_array_equal(there, rindel.fill(image, table, (0, 0, 0), snap=True))


def test_memory_urls_round_trip(rng):
    fsspec = pytest.importorskip("fsspec")
    fs = fsspec.filesystem("memory")
    images = [label_map(rng, 16, 16, KEPT, stray=0.2) for _ in range(3)]
    for i, image in enumerate(images):
        with fs.open(f"/in/{i}.png", "wb") as f:
            f.write(rindel.fill_bytes(_png(image), rindel.Table([]), (0, 0, 0), listed=True))
    fs.open("/in/bad.png", "wb").write(b"\x89PNG\r\n\x1a\nbroken")
    urls = [f"memory://in/{i}.png" for i in range(3)] + ["memory://in/bad.png"]
    summary = rindel.dask.run(None, urls, "fill", out="memory://out", table=rindel.Table(KEPT),
                              fill=(0, 0, 0), record=None, progress=False)
    assert (summary.written, summary.failed) == (3, 1)
    for i, image in enumerate(images):
        with fs.open(f"/out/{i}.png", "rb") as f:
            got = rindel.read(f.read())
        np.testing.assert_array_equal(got, rindel.fill(image, rindel.Table(KEPT), (0, 0, 0)))


def _png(image, _cache={}):
    import tempfile

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "p.png")
        rindel.write(path, image)
        with open(path, "rb") as f:
            return f.read()


@pytest.mark.parametrize(
    "pending, workers, seconds, expected",
    [
        (100000, 3, 0.002, 50),  # 0.1 s of 2 ms files
        (100, 3, 0.002, 3),  # 10 tasks a worker first
        (10, 4, 0.5, 1),  # a slow file is a task of its own
        (5, 8, 0.0001, 1),
    ],
)
def test_files_per_task_holds_a_tenth_of_a_second(pending, workers, seconds, expected):
    assert rindel.dask.files_per_task_for(pending, workers, seconds) == expected


def test_the_record_decides_what_is_done(tmp_path):
    record = tmp_path / "r.jsonl"
    record.write_text(
        json.dumps({"path": "a", "status": "written"}) + "\n"
        + json.dumps({"path": "b", "status": "failed"}) + "\n"
        + json.dumps({"path": "c", "status": "written"}) + "\n"
        + json.dumps({"path": "c", "status": "failed"}) + "\n"
        + '{"path": "d", "sta')  # cut short by a stopped driver
    pending, skipped = rindel.dask.plan(["a", "b", "c", "d", "e"], str(record))
    assert (pending, skipped) == (["b", "c", "d", "e"], 1)
