"""Files and bytes with rindel-cli's own semantics: the same reading by content, the
streaming of large pictures, the safe replacement and backups, the same refusals."""

import os
from dataclasses import dataclass, field
from typing import List, Optional

from . import _errors, _rindel


@dataclass
class FileResult:
    """What became of one file: status is "written", "unchanged" (replaced in place,
    the change left it as it was, so nothing was written) or "failed"."""

    path: str
    status: str
    message: str = ""
    code: str = ""
    notices: List[str] = field(default_factory=list)
    output: str = ""
    # None when the picture was streamed in bands (large pictures) or failed.
    pixels_changed: Optional[int] = None

    @property
    def ok(self):
        return self.status != "failed"

    def raise_for_status(self):
        """Raises the failure as the exception of its kind."""
        if self.status == "failed":
            raise _exception(self.message, self.code)


@dataclass
class CheckFileResult:
    """One file of check_files: status "clean", "stray" or "failed"; report is the
    CheckResult (None when failed)."""

    path: str
    status: str
    message: str = ""
    code: str = ""
    notices: List[str] = field(default_factory=list)
    report: Optional[_rindel.CheckResult] = None

    @property
    def ok(self):
        return self.status != "failed"


def _exception(message, code):
    kind, _ = _rindel.error_kind(message)
    return getattr(_errors, kind)(message, code)


def _colour_text(colour):
    if isinstance(colour, str):
        return colour
    parts = list(colour)
    if len(parts) != 3:
        raise TypeError("a colour is three integers (R, G, B) or an \"R,G,B\" text")
    return ",".join(str(int(p)) for p in parts)


def _paths(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths is a list of paths; for one file use fill_file")
    return [os.fsdecode(p) for p in paths]


def _targets(output=None, out_dir=None, in_place=False, backup=False, format=None,
             indexed=False, allow_missing_rows=False):
    targets = _rindel._Targets()
    targets.output = os.fsdecode(output) if output is not None else ""
    targets.out_dir = os.fsdecode(out_dir) if out_dir is not None else ""
    targets.in_place = bool(in_place)
    targets.backup = bool(backup)
    targets.format = format or ""
    targets.indexed = bool(indexed)
    targets.allow_missing_rows = bool(allow_missing_rows)
    return targets


def _results(paths, outcomes):
    return [FileResult(path, *outcome) for path, outcome in zip(paths, outcomes)]


def fill_files(paths, table, fill, *, out_dir=None, in_place=False, backup=False, format=None,
               snap=False, edges=False, listed=False, indexed=False, allow_missing_rows=False,
               jobs=None, memory_mib=0):
    """Fills many files as `rindel-cli fill` does, each result a FileResult.

    The results go into out_dir (each under its own name, in its own format unless
    format= gives one) or, with in_place=True, over each input (backup=True first writes
    a copy *_backup.<ext>). A file that fails is reported, and the others go on; what
    rindel-cli would refuse before touching any file (two results in one file, an
    unknown format, a wrong colour) raises UsageError. jobs: files at once (default:
    the thread limit). memory_mib: the memory the pictures at once may take (0: half
    the physical memory). The GIL is released for the whole run.
    """
    paths = _paths(paths)
    targets = _targets(None, out_dir, in_place, backup, format, indexed, allow_missing_rows)
    return _results(paths, _rindel._fill_files(paths, table, _colour_text(fill), snap, edges,
                                                listed, targets, jobs, memory_mib))


def remap_files(paths, table, *, out_dir=None, in_place=False, backup=False, format=None,
                edges=False, indexed=False, allow_missing_rows=False, jobs=None, memory_mib=0):
    """Gives every pixel of many files its nearest kept colour, as `rindel-cli remap`
    does; the options are fill_files'."""
    paths = _paths(paths)
    targets = _targets(None, out_dir, in_place, backup, format, indexed, allow_missing_rows)
    return _results(paths, _rindel._remap_files(paths, table, edges, targets, jobs, memory_mib))


def _one(result):
    result.raise_for_status()
    return result


def fill_file(src, dst=None, *, table, fill, in_place=False, backup=False, format=None,
              snap=False, edges=False, listed=False, indexed=False, allow_missing_rows=False,
              memory_mib=0):
    """Fills one file into dst (its format: dst's extension, which format= must agree
    with) or, with in_place=True, over src. Large pictures are streamed in bands;
    every file is written through the safe replacement. Raises the failure as its
    exception; returns the FileResult."""
    if dst is not None and in_place:
        raise _errors.UsageError("dst and in_place exclude each other", "one_target_needed")
    src = os.fsdecode(src)
    targets = _targets(dst, None, in_place, backup, format, indexed, allow_missing_rows)
    outcomes = _rindel._fill_files([src], table, _colour_text(fill), snap, edges, listed, targets,
                                   1, memory_mib)
    return _one(_results([src], outcomes)[0])


def remap_file(src, dst=None, *, table, in_place=False, backup=False, format=None, edges=False,
               indexed=False, allow_missing_rows=False, memory_mib=0):
    """remap of one file, as fill_file."""
    if dst is not None and in_place:
        raise _errors.UsageError("dst and in_place exclude each other", "one_target_needed")
    src = os.fsdecode(src)
    targets = _targets(dst, None, in_place, backup, format, indexed, allow_missing_rows)
    return _one(_results([src], _rindel._remap_files([src], table, edges, targets, 1,
                                                     memory_mib))[0])


def check_files(paths, table, *, jobs=None):
    """The stray colours of many files, as `rindel-cli check` counts them (large
    pictures read in bands); nothing is written. Each a CheckFileResult."""
    paths = _paths(paths)
    results = []
    for path, (status, message, code, notices, report) in zip(
            paths, _rindel._check_files(paths, table, jobs)):
        if status != "failed":
            status = "clean" if report.clean else "stray"
        results.append(CheckFileResult(path, status, message, code, notices, report))
    return results


def fill_bytes(data, table, fill, *, format=None, snap=False, edges=False, listed=False,
               indexed=False):
    """A picture file's bytes filled, as bytes: for object stores. The input's format
    is told by its content; the result is in format= or the input's own (never JPEG)."""
    return _rindel._fill_bytes(data, table, _colour_text(fill), snap, edges, listed, indexed,
                               format)


def remap_bytes(data, table, *, format=None, edges=False, indexed=False):
    """remap of a picture file's bytes, as fill_bytes."""
    return _rindel._remap_bytes(data, table, edges, indexed, format)
