"""rindel.dask and the module's arrays against rindel-cli and NumPy.

Small label maps (files/s with 3 workers against rindel-cli -j 3, and 1 against 3
workers), large ones, the memory of one streamed huge picture, array fills against
NumPy, and the planning of a manifest of a million paths. Prints a table of medians;
run by make bench-dask (PYTHONPATH=build/python, Debian's /usr/bin/python3).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import rindel
import rindel.dask

KEPT = [(0, 0, 0), (128, 64, 0), (0, 128, 255), (255, 255, 0), (20, 200, 20), (200, 0, 200),
        (255, 255, 255), (90, 90, 90)]
FILL = (255, 0, 0)


def label_map(rng, side, stray=0.002):
    palette = np.array(KEPT, dtype=np.uint8)
    block = 16
    cells = rng.integers(0, len(palette), size=(side // block + 1, side // block + 1))
    image = palette[np.repeat(np.repeat(cells, block, 0), block, 1)[:side, :side]]
    count = int(side * side * stray)
    ys, xs = rng.integers(0, side, count), rng.integers(0, side, count)
    image[ys, xs] = rng.integers(0, 256, size=(count, 3), dtype=np.uint8)
    return np.ascontiguousarray(image)


def make_files(folder, rng, count, side):
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(count):
        path = os.path.join(folder, f"map{i:05d}.png")
        rindel.write(path, label_map(rng, side))
        paths.append(path)
    return paths


def median_seconds(run, runs, prepare=None):
    times = []
    for _ in range(runs):
        if prepare:
            prepare()
        began = time.perf_counter()
        run()
        times.append(time.perf_counter() - began)
    return statistics.median(times)


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def cli_batch(cli, paths, out, jobs):
    keeps = [a for c in KEPT for a in ("--keep", ",".join(map(str, c)))]
    # On as many cores as the workers have: the workers run one thread each.
    subprocess.run([cli, "fill", *keeps, "--fill", ",".join(map(str, FILL)), "-j", str(jobs),
                    "--out-dir", out, *paths], check=True, capture_output=True,
                   env={**os.environ, "RINDEL_NUM_THREADS": str(jobs)})


def dask_runs(paths, out, workers, runs):
    import dask
    from distributed import Client, LocalCluster

    from rindel.dask.__main__ import WORKER_TRIM

    table = rindel.Table(KEPT)
    # As python3 -m rindel.dask --local starts its workers.
    dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": WORKER_TRIM})
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=":0", silence_logs=50) as cluster, Client(cluster) as client:
        summaries = []

        def once():
            summaries.append(rindel.dask.run(client, paths, "fill", out=out, table=table,
                                             fill=FILL, record=None, progress=False))

        # One run first, so that every worker has imported the module.
        fresh(out)
        once()
        summaries.clear()
        seconds = median_seconds(once, runs, prepare=lambda: fresh(out))
    assert all(s.written == len(paths) for s in summaries)
    return seconds, summaries[len(summaries) // 2]


def streamed_memory(path, out):
    """Peak resident memory of a fill_file of path above that of the same process once it
    has imported the module."""
    # VmHWM, not ru_maxrss, which keeps the high mark of the process that started it.
    script = """
import sys
import numpy, rindel

def peak():
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmHWM:"))

rindel.set_threads(1)
base = peak()
t = rindel.Table(%r)
r = rindel.fill_file(sys.argv[2], sys.argv[3], table=t, fill=%r)
assert r.pixels_changed is None, "not streamed"
print(base, peak())
""" % (KEPT, FILL)
    done = subprocess.run([sys.executable, "-c", script, "fill", path, out], check=True,
                          capture_output=True, text=True)
    base, peak = (int(v) for v in done.stdout.split())
    return (peak - base) / 1024.0


def numpy_fill(image, kept, fill):
    keys = (image[..., 0].astype(np.uint32) << 16) | (image[..., 1].astype(np.uint32) << 8) | \
        image[..., 2]
    kept_keys = np.array([(r << 16) | (g << 8) | b for r, g, b in kept], dtype=np.uint32)
    result = image.copy()
    result[~np.isin(keys, kept_keys)] = fill
    return result


def array_ratio(rng, side, runs):
    image = label_map(rng, side, stray=0.05)
    table = rindel.Table(KEPT)
    assert np.array_equal(rindel.fill(image, table, FILL), numpy_fill(image, KEPT, FILL))
    ours = median_seconds(lambda: rindel.fill(image, table, FILL), runs)
    theirs = median_seconds(lambda: numpy_fill(image, KEPT, FILL), runs)
    return ours, theirs


def planning(folder, count):
    manifest = os.path.join(folder, "manifest.txt")
    with open(manifest, "w") as f:
        f.write("".join(f"/data/tiles/{i // 1000:04d}/tile{i:07d}.png\n" for i in range(count)))
    record = os.path.join(folder, "run.jsonl")
    with open(record, "w") as f:
        f.write("".join(json.dumps({"path": f"/data/tiles/{i // 1000:04d}/tile{i:07d}.png",
                                    "status": "written"}) + "\n" for i in range(0, count, 2)))
    began = time.perf_counter()
    paths = rindel.dask.read_paths(manifest)
    pending, skipped = rindel.dask.plan(paths, record)
    step = rindel.dask.files_per_task_for(len(pending), 3, 0.002)
    shards = list(range(0, len(pending), step))
    seconds = time.perf_counter() - began
    assert skipped == (count + 1) // 2 and shards
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--small", type=int, default=3000)
    parser.add_argument("--large", type=int, default=30)
    parser.add_argument("--huge", type=int, default=16000)
    parser.add_argument("--paths", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    rng = np.random.default_rng(25)
    work = tempfile.mkdtemp(prefix="rindel-dask-bench-")
    rows = []
    try:
        small = make_files(os.path.join(work, "small"), rng, args.small, 256)
        out = os.path.join(work, "out")
        cli3 = median_seconds(lambda: cli_batch(args.cli, small, out, 3), args.runs,
                              prepare=lambda: fresh(out))
        dask3, summary3 = dask_runs(small, out, 3, args.runs)
        dask1, _ = dask_runs(small, out, 1, args.runs)
        n = len(small)
        rows += [
            (f"{n} PNG 256²: rindel-cli -j 3 (3 threads)", f"{n / cli3:.0f} files/s", ""),
            (f"{n} PNG 256²: rindel.dask, 3 workers", f"{n / dask3:.0f} files/s",
             f"{cli3 / dask3:.2f}x rindel-cli -j 3"),
            (f"{n} PNG 256²: rindel.dask, 1 worker", f"{n / dask1:.0f} files/s",
             f"1 → 3 workers: {dask1 / dask3:.2f}x"),
            ("files per task (auto), tasks", f"{summary3.files_per_task}, {summary3.tasks}",
             f"share of time working {summary3.busy_share:.2f}"),
        ]
        large = make_files(os.path.join(work, "large"), rng, args.large, 4096)
        cli_large = median_seconds(lambda: cli_batch(args.cli, large, out, 3), args.runs,
                                   prepare=lambda: fresh(out))
        dask_large, _ = dask_runs(large, out, 3, args.runs)
        rows += [
            (f"{len(large)} PNG 4096²: rindel-cli -j 3 (3 threads)", f"{cli_large:.2f} s", ""),
            (f"{len(large)} PNG 4096²: rindel.dask, 3 workers", f"{dask_large:.2f} s",
             f"{cli_large / dask_large:.2f}x rindel-cli -j 3"),
        ]
        del large
        if args.huge:
            huge = os.path.join(work, "huge.png")
            rindel.write(huge, label_map(rng, args.huge, stray=0.0001))
            grown = streamed_memory(huge, os.path.join(work, "huge-out.png"))
            rows.append((f"one PNG {args.huge}², streamed fill_file", f"+{grown:.1f} MiB",
                         "peak above the module's baseline"))
        for side in (256, 1024):
            ours, theirs = array_ratio(rng, side, max(5, args.runs * 5))
            rows.append((f"array fill {side}² (8 kept)", f"{ours * 1e3:.2f} ms",
                         f"{theirs / ours:.1f}x NumPy ({theirs * 1e3:.2f} ms)"))
        seconds = planning(work, args.paths)
        rows.append((f"plan a manifest of {args.paths:,} paths, half done", f"{seconds:.2f} s", ""))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    width = max(len(r[0]) for r in rows)
    print(f"cores {rindel.available_cores()}, medians of {args.runs} runs")
    for name, value, note in rows:
        print(f"{name:<{width}}  {value:>16}  {note}")


if __name__ == "__main__":
    main()
