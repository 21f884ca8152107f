"""python3 -m rindel.dask fill|remap|check: rindel-cli's options over a Dask cluster."""

import argparse
import sys

import rindel
import rindel.dask


# What a worker's allocator keeps before it gives memory back: a few large pictures.
WORKER_TRIM = 256 << 20


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m rindel.dask",
        description="Fill, remap or check many pictures on a Dask cluster, with rindel-cli's "
                    "options. Each file's outcome goes to the record; a run started again "
                    "skips what it says is done.")
    parser.add_argument("op", choices=rindel.dask.OPERATIONS)
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler-file", metavar="F", help="the cluster's scheduler file")
    where.add_argument("--scheduler", metavar="ADDRESS", help="the scheduler's address")
    where.add_argument("--local", type=int, metavar="N",
                       help="a cluster of N worker processes on this machine")
    parser.add_argument("--keep", action="append", default=[], metavar="R,G,B")
    parser.add_argument("--keep-file", metavar="FILE")
    parser.add_argument("--tolerance", default="0", metavar="T")
    parser.add_argument("--metric", default="rgb", choices=["channel", "rgb", "ciede2000"])
    parser.add_argument("--fill", metavar="R,G,B")
    parser.add_argument("--snap", action="store_true")
    parser.add_argument("--edges", action="store_true")
    parser.add_argument("--listed", action="store_true")
    parser.add_argument("--indexed", action="store_true")
    parser.add_argument("--out-dir", metavar="DIR")
    parser.add_argument("--in-place", action="store_true")
    parser.add_argument("--backup", action="store_true")
    parser.add_argument("--format", metavar="FORMAT")
    parser.add_argument("--allow-missing-rows", action="store_true")
    parser.add_argument("--files-per-task", default="auto", metavar="N")
    parser.add_argument("--retries", type=int, default=2)
    parser.add_argument("--record", default="run.jsonl", metavar="FILE")
    parser.add_argument("--no-progress", action="store_true")
    parser.add_argument("--manifest", metavar="FILE", help="a file of one path a line")
    parser.add_argument("inputs", nargs="*", metavar="INPUT")
    return parser


def _table(args):
    if args.keep_file:
        table = rindel.Table.from_file(args.keep_file, tolerance=args.tolerance,
                                       metric=args.metric)
        if args.keep:
            table = rindel.Table(table.colours + args.keep, tolerance=args.tolerance,
                                 metric=args.metric)
        return table
    return rindel.Table(args.keep, tolerance=args.tolerance, metric=args.metric)


def main(argv=None):
    # The inputs come after the options, as rindel-cli takes them.
    args = _parser().parse_intermixed_args(argv)
    if bool(args.manifest) == bool(args.inputs):
        print("rindel.dask: give either --manifest or inputs", file=sys.stderr)
        return 2
    try:
        table = _table(args)
    except rindel.Error as error:
        print(f"rindel.dask: {error.message}", file=sys.stderr)
        return 2
    options = {}
    if args.op != "check":
        options.update(edges=args.edges, indexed=args.indexed, in_place=args.in_place,
                       backup=args.backup, allow_missing_rows=args.allow_missing_rows)
        if args.format:
            options["format"] = args.format
    if args.op == "fill":
        options.update(fill=args.fill, snap=args.snap, listed=args.listed)
    files_per_task = args.files_per_task
    if files_per_task != "auto":
        files_per_task = int(files_per_task)

    from distributed import Client, LocalCluster

    cluster = None
    if args.local:
        import dask

        # Dask gives memory back to the system after every picture unless told otherwise,
        # at a cost on many small files; these workers keep what they will use again.
        dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": WORKER_TRIM})
        cluster = LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True,
                               dashboard_address=":0")
        client = Client(cluster)
    elif args.scheduler_file:
        client = Client(scheduler_file=args.scheduler_file)
    else:
        client = Client(args.scheduler)
    try:
        summary = rindel.dask.run(client, args.manifest or args.inputs, args.op,
                                  out=args.out_dir, table=table,
                                  files_per_task=files_per_task, retries=args.retries,
                                  record=args.record or None, progress=not args.no_progress,
                                  **options)
    except rindel.Error as error:
        print(f"rindel.dask: {error.message}", file=sys.stderr)
        return 2
    finally:
        client.close()
        if cluster:
            cluster.close()
    for failure in summary.failures:
        print(f"{failure['path']}: {failure['message']}", file=sys.stderr)
    line = (f"{summary.files} files, {summary.skipped} skipped, {summary.written} written, "
            f"{summary.unchanged} unchanged, {summary.failed} failed")
    if args.op == "check":
        line = (f"{summary.files} files, {summary.skipped} skipped, {summary.clean} clean, "
                f"{summary.stray} with {summary.stray_pixels} stray pixels, "
                f"{summary.failed} failed")
    print(line, file=sys.stderr)
    return 0 if summary.ok and summary.stray == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
