from os import PathLike
from typing import Iterable, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from ._errors import (
    DecodeError as DecodeError,
    EncodeError as EncodeError,
    Error as Error,
    FileError as FileError,
    NoSpaceError as NoSpaceError,
    OutOfMemoryError as OutOfMemoryError,
    RefusedError as RefusedError,
    UsageError as UsageError,
)

Image = npt.NDArray[np.uint8]
Colour = Union[Sequence[int], str]
Path = Union[str, PathLike[str]]

class Table:
    def __init__(
        self, colours: Iterable[Colour], *, tolerance: Union[float, str] = 0, metric: str = "rgb"
    ) -> None: ...
    @staticmethod
    def from_file(path: Path, *, tolerance: Union[float, str] = 0, metric: str = "rgb") -> Table: ...
    @property
    def colours(self) -> list[tuple[int, int, int]]: ...
    @property
    def tolerance(self) -> float: ...
    @property
    def metric(self) -> str: ...
    def __len__(self) -> int: ...

class CheckResult:
    @property
    def pixels(self) -> int: ...
    @property
    def colours(self) -> int: ...
    @property
    def most_frequent(self) -> list[tuple[tuple[int, int, int], int]]: ...
    @property
    def clean(self) -> bool: ...

def fill(
    image: Image,
    table: Table,
    fill: Colour,
    *,
    snap: bool = False,
    edges: bool = False,
    listed: bool = False,
    out: Optional[Image] = None,
    threads: Optional[int] = None,
) -> Image: ...
def remap(
    image: Image,
    table: Table,
    *,
    edges: bool = False,
    out: Optional[Image] = None,
    threads: Optional[int] = None,
) -> Image: ...
def check(
    image: Image, table: Table, *, most_frequent: int = 10, threads: Optional[int] = None
) -> CheckResult: ...
def to_indexed(
    image: Image, table: Table, *, threads: Optional[int] = None
) -> tuple[npt.NDArray[np.uint8], npt.NDArray[np.uint8]]: ...
def read(source: Union[Path, bytes, bytearray, memoryview], *, format: Optional[str] = None) -> Image: ...
def write(
    path: Path, image: Image, *, format: Optional[str] = None, palette: Optional[Iterable[Colour]] = None
) -> None: ...
def set_threads(threads: Optional[int]) -> None: ...
def get_threads() -> int: ...
def available_cores() -> int: ...

class FileResult:
    path: str
    status: str  # "written", "unchanged" or "failed"
    message: str
    code: str
    notices: list[str]
    output: str
    pixels_changed: Optional[int]
    @property
    def ok(self) -> bool: ...
    def raise_for_status(self) -> None: ...

class CheckFileResult:
    path: str
    status: str  # "clean", "stray" or "failed"
    message: str
    code: str
    notices: list[str]
    report: Optional[CheckResult]
    @property
    def ok(self) -> bool: ...

def fill_files(
    paths: Iterable[Path],
    table: Table,
    fill: Colour,
    *,
    out_dir: Optional[Path] = None,
    in_place: bool = False,
    backup: bool = False,
    format: Optional[str] = None,
    snap: bool = False,
    edges: bool = False,
    listed: bool = False,
    indexed: bool = False,
    allow_missing_rows: bool = False,
    jobs: Optional[int] = None,
    memory_mib: int = 0,
) -> list[FileResult]: ...
def remap_files(
    paths: Iterable[Path],
    table: Table,
    *,
    out_dir: Optional[Path] = None,
    in_place: bool = False,
    backup: bool = False,
    format: Optional[str] = None,
    edges: bool = False,
    indexed: bool = False,
    allow_missing_rows: bool = False,
    jobs: Optional[int] = None,
    memory_mib: int = 0,
) -> list[FileResult]: ...
def fill_file(
    src: Path,
    dst: Optional[Path] = None,
    *,
    table: Table,
    fill: Colour,
    in_place: bool = False,
    backup: bool = False,
    format: Optional[str] = None,
    snap: bool = False,
    edges: bool = False,
    listed: bool = False,
    indexed: bool = False,
    allow_missing_rows: bool = False,
    memory_mib: int = 0,
) -> FileResult: ...
def remap_file(
    src: Path,
    dst: Optional[Path] = None,
    *,
    table: Table,
    in_place: bool = False,
    backup: bool = False,
    format: Optional[str] = None,
    edges: bool = False,
    indexed: bool = False,
    allow_missing_rows: bool = False,
    memory_mib: int = 0,
) -> FileResult: ...
def check_files(paths: Iterable[Path], table: Table, *, jobs: Optional[int] = None) -> list[CheckFileResult]: ...
def fill_bytes(
    data: Union[bytes, bytearray, memoryview],
    table: Table,
    fill: Colour,
    *,
    format: Optional[str] = None,
    snap: bool = False,
    edges: bool = False,
    listed: bool = False,
    indexed: bool = False,
) -> bytes: ...
def remap_bytes(
    data: Union[bytes, bytearray, memoryview],
    table: Table,
    *,
    format: Optional[str] = None,
    edges: bool = False,
    indexed: bool = False,
) -> bytes: ...
