"""rindel.dask: fill, remap or check many files on a Dask cluster.

    from distributed import Client, LocalCluster
    import rindel, rindel.dask

    with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster) as client:
        summary = rindel.dask.run(client, "manifest.txt", "fill", out="cleaned/",
                                  table=rindel.Table.from_file("labels.txt"), fill=(0, 0, 0))

The file list is sent to the workers once; each task is a shard of it, named by its
first and last index, so that planning a million paths takes seconds. Each file's
outcome is appended to the record (JSON lines), and a run started again skips what the
record says is done. Results are written through the safe replacement, so a worker
killed mid-file leaves nothing half-written, and its task is retried.
"""

import json
import os
import time
from dataclasses import dataclass, field
from typing import Dict, List, Optional

import rindel

__all__ = ["Summary", "run", "plan", "read_paths", "done_paths", "process_shard"]

# What a task should hold, and the fewest tasks a worker should get, so that the
# scheduler's cost per task (about a millisecond) stays small and the last tasks finish
# together.
TASK_SECONDS = 0.1
TASKS_PER_WORKER = 10
OPERATIONS = ("fill", "remap", "check")
# Statuses after which a file is done and a new run skips it.
DONE = {"written", "unchanged", "clean", "stray"}


@dataclass
class Summary:
    """What a run did. files: the paths given; skipped: done already by the record."""

    files: int = 0
    skipped: int = 0
    written: int = 0
    unchanged: int = 0
    failed: int = 0
    clean: int = 0
    stray: int = 0
    stray_pixels: int = 0
    tasks: int = 0
    files_per_task: int = 0
    plan_seconds: float = 0.0
    seconds: float = 0.0
    # The time the tasks spent on files, summed over the workers.
    work_seconds: float = 0.0
    workers: int = 0
    failures: List[Dict] = field(default_factory=list)

    @property
    def ok(self):
        return self.failed == 0

    @property
    def busy_share(self):
        """The share of the workers' time spent on files."""
        if not self.seconds or not self.workers:
            return 0.0
        return self.work_seconds / (self.seconds * self.workers)


def read_paths(paths_or_manifest):
    """The paths of a list, or of a manifest file (one path a line; blank lines and
    lines starting with # are skipped)."""
    if isinstance(paths_or_manifest, (str, os.PathLike)):
        with open(paths_or_manifest, encoding="utf-8", errors="surrogateescape") as manifest:
            return [line for line in manifest.read().split("\n") if line and line[0] != "#"]
    return [os.fsdecode(p) for p in paths_or_manifest]


def done_paths(record):
    """The paths the record says are done (its last line for a path decides)."""
    done = set()
    if not record or not os.path.exists(record):
        return done
    with open(record, encoding="utf-8", errors="surrogateescape") as lines:
        for line in lines:
            try:
                entry = json.loads(line)
            except ValueError:
                continue  # a line cut short by a driver that was stopped
            if entry.get("status") in DONE:
                done.add(entry.get("path"))
            else:
                done.discard(entry.get("path"))
    return done


def plan(paths, record=None):
    """The paths still to do and how many the record skips."""
    done = done_paths(record)
    if not done:
        return list(paths), 0
    pending = [p for p in paths if p not in done]
    return pending, len(paths) - len(pending)


def files_per_task_for(pending, workers, seconds_per_file):
    """Files a task holds: about TASK_SECONDS of work, yet TASKS_PER_WORKER tasks or
    more for every worker."""
    by_time = max(1, int(TASK_SECONDS / max(seconds_per_file, 1e-6)))
    by_spread = max(1, pending // max(1, workers * TASKS_PER_WORKER))
    return max(1, min(by_time, by_spread))


def _is_url(path):
    return "://" in path and not path.startswith("file://")


def _output_for(path, out):
    if out is None:
        return None
    name = path.rstrip("/").rsplit("/", 1)[-1]
    return out.rstrip("/") + "/" + name


def _remote_one(path, op, out, table, options):
    """A file of an fsspec file system: read, changed as bytes, written whole."""
    import fsspec

    with fsspec.open(path, "rb") as source:
        data = source.read()
    if op == "check":
        report = rindel.check(rindel.read(data), table)
        return {"status": "clean" if report.clean else "stray", "report": report}
    target = path if options.get("in_place") else _output_for(path, out)
    if target is None:
        raise rindel.UsageError("an output folder or in_place is needed", "one_target_needed")
    bytes_options = {k: options[k] for k in ("format", "indexed", "edges") if k in options}
    if op == "fill":
        for k in ("snap", "listed"):
            if k in options:
                bytes_options[k] = options[k]
        result = rindel.fill_bytes(data, table, options["fill"], **bytes_options)
    else:
        result = rindel.remap_bytes(data, table, **bytes_options)
    # The file systems of object stores put an object in place only once it is whole.
    with fsspec.open(target, "wb") as sink:
        sink.write(result)
    return {"status": "written", "output": target}


def _entries_of(op, paths, results):
    entries = []
    for path, result in zip(paths, results):
        entry = {"path": path, "status": result.status, "message": result.message,
                 "code": result.code}
        if op == "check":
            if result.report is not None:
                entry["pixels"] = result.report.pixels
                entry["colours"] = result.report.colours
                entry["most_frequent"] = [[list(c), n] for c, n in result.report.most_frequent]
        else:
            entry["output"] = result.output
            entry["pixels_changed"] = result.pixels_changed
        if result.notices:
            entry["notices"] = result.notices
        entries.append(entry)
    return entries


def process_shard(paths, start, end, op, out, table, options, probe=False):
    """Does files [start, end) of paths on this worker, one core thread, and returns
    their record entries, the seconds spent and the seconds a file takes. A probe times
    the files after its first, which pays for what a worker does once."""
    if probe and end - start > 1:
        first, first_seconds, _ = process_shard(paths, start, start + 1, op, out, table, options)
        rest, seconds, per_file = process_shard(paths, start + 1, end, op, out, table, options)
        return first + rest, first_seconds + seconds, per_file
    began = time.perf_counter()
    rindel.set_threads(1)
    shard = paths[start:end]
    local = [p for p in shard if not _is_url(p)]
    entries = {}
    if local:
        paint = {k: v for k, v in options.items() if k != "fill"}
        try:
            if op == "check":
                results = rindel.check_files(local, table, jobs=1)
            elif op == "fill":
                results = rindel.fill_files(local, table, options["fill"], out_dir=out, jobs=1,
                                            **paint)
            else:
                results = rindel.remap_files(local, table, out_dir=out, jobs=1, **paint)
            for entry in _entries_of(op, local, results):
                entries[entry["path"]] = entry
        except rindel.Error as error:
            # Refused as a whole (two results in one file): each of its files fails so.
            for path in local:
                entries[path] = {"path": path, "status": "failed", "message": error.message,
                                 "code": error.code}
    for path in shard:
        if not _is_url(path):
            continue
        try:
            done = _remote_one(path, op, out, table, options)
            entry = {"path": path, "status": done["status"], "message": "", "code": ""}
            if "output" in done:
                entry["output"] = done["output"]
            if "report" in done:
                entry["pixels"] = done["report"].pixels
                entry["colours"] = done["report"].colours
        except rindel.Error as error:
            entry = {"path": path, "status": "failed", "message": error.message,
                     "code": error.code}
        except OSError as error:
            entry = {"path": path, "status": "failed", "message": str(error), "code": "io"}
        entries[path] = entry
    seconds = time.perf_counter() - began
    return [entries[p] for p in shard], seconds, seconds / max(1, len(shard))


def _workers(client):
    if client is None:
        return 1
    return max(1, len(client.scheduler_info().get("workers", {})))


def run(client, paths_or_manifest, op, *, out=None, table, fill=None, files_per_task="auto",
        retries=2, record="run.jsonl", progress=True, **options):
    """Runs op ("fill", "remap" or "check") over every file on client's workers.

    paths_or_manifest: a list of paths, or a manifest file of one path a line. Paths may
    be fsspec URLs (memory://, s3://, gs://); those go through fill_bytes. out: the
    folder results go to (each under its own name), or pass in_place=True. The other
    options are fill_files' (fill, snap, edges, listed, indexed, format, backup,
    allow_missing_rows). files_per_task: "auto" measures a first shard per worker and
    gives each task about 0.1 s of work, at least 10 tasks a worker. record: the JSON
    lines file each file's outcome is appended to (None: no record); a run started
    again skips what it says is done. client None runs in this process.
    Returns a Summary.
    """
    if op not in OPERATIONS:
        raise rindel.UsageError(f"op must be one of {', '.join(OPERATIONS)}", "unknown_operation")
    if op == "fill":
        if fill is None:
            raise rindel.UsageError("fill needs a fill colour", "fill_needed")
        options["fill"] = fill
    if out is not None:
        out = os.fsdecode(out)
        if not _is_url(out):
            os.makedirs(out, exist_ok=True)
    began = time.perf_counter()
    paths = read_paths(paths_or_manifest)
    pending, skipped = plan(paths, record)
    summary = Summary(files=len(paths), skipped=skipped, workers=_workers(client))
    summary.plan_seconds = time.perf_counter() - began

    bar = None
    if progress:
        from tqdm import tqdm

        bar = tqdm(total=len(pending), unit="file", desc=op)
    log = open(record, "a", encoding="utf-8", errors="surrogateescape") if record else None
    try:
        _run_shards(client, pending, op, out, table, options, files_per_task, retries, summary,
                    log, bar)
    finally:
        if log:
            log.close()
        if bar:
            bar.close()
    summary.seconds = time.perf_counter() - began
    return summary


def _take(summary, entries, seconds, log, bar):
    summary.work_seconds += seconds
    for entry in entries:
        status = entry["status"]
        if hasattr(summary, status):
            setattr(summary, status, getattr(summary, status) + 1)
        if status == "stray":
            summary.stray_pixels += entry.get("pixels", 0)
        if status == "failed":
            summary.failures.append(entry)
    if log:
        log.write("".join(json.dumps(e, ensure_ascii=False) + "\n" for e in entries))
        log.flush()
    if bar:
        bar.update(len(entries))


def _run_shards(client, pending, op, out, table, options, files_per_task, retries, summary, log,
                bar):
    if not pending:
        return
    if client is None:
        step = files_per_task if isinstance(files_per_task, int) else 64
        for start in range(0, len(pending), step):
            entries, seconds, _ = process_shard(pending, start, min(len(pending), start + step),
                                                op, out, table, options)
            summary.tasks += 1
            _take(summary, entries, seconds, log, bar)
        summary.files_per_task = step
        return

    from distributed import as_completed

    # The list goes to the workers once; each task names a shard by its indexes.
    # (Inside a list of one: a list scattered is each of its items.)
    [shared] = client.scatter([pending], broadcast=True, hash=False)
    start = 0
    shards = {}
    running = as_completed()

    def submit(starts, ends, probe=False):
        futures = client.map(process_shard, [shared] * len(starts), starts, ends,
                             [op] * len(starts), [out] * len(starts), [table] * len(starts),
                             [options] * len(starts), [probe] * len(starts), retries=retries,
                             pure=False)
        for future, shard in zip(futures, zip(starts, ends)):
            shards[future.key] = shard
        running.update(futures)
        summary.tasks += len(futures)

    if files_per_task == "auto":
        # A first small shard a worker tells the time a file takes here; the rest are
        # sized by the first that ends, while the others still run.
        probe = max(1, min(4, len(pending) // max(1, summary.workers * TASKS_PER_WORKER)))
        starts = list(range(0, min(len(pending), probe * summary.workers), probe))
        ends = [min(len(pending), s + probe) for s in starts]
        submit(starts, ends, probe=True)
        start = ends[-1]
        first = next(running)
        entries, spent, per_file = _result(first, pending, shards)
        _take(summary, entries, spent, log, bar)
        first.release()
        step = files_per_task_for(len(pending) - start, summary.workers, per_file)
    else:
        step = int(files_per_task)
        if step < 1:
            raise ValueError("files_per_task must be at least 1 or 'auto'")
    summary.files_per_task = step
    starts = list(range(start, len(pending), step))
    if starts:
        submit(starts, [min(len(pending), s + step) for s in starts])
    for future in running:
        entries, spent, _ = _result(future, pending, shards)
        _take(summary, entries, spent, log, bar)
        future.release()


def _result(future, pending, shards):
    """A task's entries; a task that failed past its retries (its workers killed each
    time) fails its files, and the run goes on."""
    try:
        return future.result()
    except Exception as error:  # noqa: BLE001 - whatever ended the task is its files' failure
        start, end = shards[future.key]
        message = f"{type(error).__name__}: {error}"
        return [{"path": p, "status": "failed", "message": message, "code": "task_failed"}
                for p in pending[start:end]], 0.0, 0.0
