"""Rindel: paints every colour of a picture except a table of kept colours.

Arrays are H x W x 3 (RGB) or H x W x 4 (RGBA) uint8, C-contiguous. Every call returns
a new array unless out= is given, and lets other Python threads run while it works.
Files and bytes go through the same code as rindel-cli, with its safety: a file is
replaced only once its new content is complete.
"""

from ._errors import (
    DecodeError,
    EncodeError,
    Error,
    FileError,
    NoSpaceError,
    OutOfMemoryError,
    RefusedError,
    UsageError,
)
from ._files import (
    CheckFileResult,
    FileResult,
    check_files,
    fill_bytes,
    fill_file,
    fill_files,
    remap_bytes,
    remap_file,
    remap_files,
)
from ._rindel import (
    CheckResult,
    Table,
    available_cores,
    check,
    fill,
    get_threads,
    read,
    remap,
    set_threads,
    to_indexed,
    write,
)

__all__ = [
    "CheckFileResult",
    "FileResult",
    "check_files",
    "fill_bytes",
    "fill_file",
    "fill_files",
    "remap_bytes",
    "remap_file",
    "remap_files",
    "CheckResult",
    "DecodeError",
    "EncodeError",
    "Error",
    "FileError",
    "NoSpaceError",
    "OutOfMemoryError",
    "RefusedError",
    "Table",
    "UsageError",
    "available_cores",
    "check",
    "fill",
    "get_threads",
    "read",
    "remap",
    "set_threads",
    "to_indexed",
    "write",
]
