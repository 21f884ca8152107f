"""The exceptions of rindel: the engine's message (Japanese, as the program shows it)
and a stable English code to test against."""


class Error(Exception):
    """Base of every failure the engine reports.

    message: the system's own text. code: a stable English identifier such as
    "bad_picture" or "no_space".
    """

    def __init__(self, message, code="error"):
        super().__init__(message)
        self.message = message
        self.code = code

    def __reduce__(self):
        return (type(self), (self.message, self.code))

    def __str__(self):
        return f"{self.message} [{self.code}]"


class UsageError(Error, ValueError):
    """What was asked cannot be done: a colour, table, option or format that is no such thing."""


class DecodeError(Error):
    """A picture that cannot be read: empty, of unknown content, damaged, too large."""


class EncodeError(Error):
    """A picture that cannot be written in the format asked."""


class RefusedError(Error):
    """A file the engine will not write over, as a safety: JPEG, several frames, changed since read."""


class FileError(Error, OSError):
    """The file system refused a read or a write."""


class NoSpaceError(FileError):
    """The disk is full; nothing half-written was left."""


class OutOfMemoryError(Error, MemoryError):
    """Not enough memory for the picture."""
