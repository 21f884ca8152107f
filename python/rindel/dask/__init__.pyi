from os import PathLike
from typing import Any, Iterable, Optional, Union

from distributed import Client

from .. import Colour, Table

OPERATIONS: tuple[str, ...]
TASK_SECONDS: float
TASKS_PER_WORKER: int

class Summary:
    files: int
    skipped: int
    written: int
    unchanged: int
    failed: int
    clean: int
    stray: int
    stray_pixels: int
    tasks: int
    files_per_task: int
    plan_seconds: float
    seconds: float
    work_seconds: float
    workers: int
    failures: list[dict[str, Any]]
    @property
    def ok(self) -> bool: ...
    @property
    def busy_share(self) -> float: ...

def run(
    client: Optional[Client],
    paths_or_manifest: Union[str, PathLike[str], Iterable[Union[str, PathLike[str]]]],
    op: str,
    *,
    out: Optional[Union[str, PathLike[str]]] = None,
    table: Table,
    fill: Optional[Colour] = None,
    files_per_task: Union[int, str] = "auto",
    retries: int = 2,
    record: Optional[str] = "run.jsonl",
    progress: bool = True,
    **options: Any,
) -> Summary: ...
def read_paths(paths_or_manifest: Union[str, PathLike[str], Iterable[Union[str, PathLike[str]]]]) -> list[str]: ...
def done_paths(record: Optional[str]) -> set[str]: ...
def plan(paths: list[str], record: Optional[str] = None) -> tuple[list[str], int]: ...
def files_per_task_for(pending: int, workers: int, seconds_per_file: float) -> int: ...
