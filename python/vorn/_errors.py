"""The package's exceptions and warning, and a library status turned into the right one."""
import ctypes
import os

from vorn import _library


class Error(OSError):
    """A squeezed stream could not be read or written; the message says why.
    An OSError, as gzip.BadGzipFile is."""


class NotSqueezedError(Error):
    """The data is not squeezed (no 76 FF magic where a member must begin)."""


class DamagedError(Error):
    """A member is damaged: header, decode tree, code stream or checksum."""


class InputChangedError(Error):
    """The input changed while it was being squeezed; the result would not be its bytes."""


class TrailingDataWarning(UserWarning):
    """Bytes that are neither a member nor padding follow the last member; they were ignored."""


def status_reason(status):
    """The package's words for a status other than OK, as its messages and vorn.bulk's say them."""
    if status == _library.INPUT_CHANGED:
        return "changed while being squeezed"
    return _library.status_text(status)


def raise_for(status, what):
    """Raises the exception of a status other than OK, `what` leading its message."""
    text = status_reason(status)
    if status in (_library.NOT_SQUEEZED, _library.TRAILING_DATA):
        raise NotSqueezedError("%s: %s" % (what, text))
    if status == _library.DAMAGED:
        raise DamagedError("%s: %s" % (what, text))
    if status == _library.INPUT_CHANGED:
        raise InputChangedError("%s: %s" % (what, text))
    if status == _library.BAD_ARGUMENT:
        raise ValueError("%s: %s" % (what, text))
    if status == _library.NO_MEMORY:
        raise MemoryError("%s: %s" % (what, text))
    if status == _library.IO_ERROR:
        number = ctypes.get_errno()
        if number:
            raise OSError(number, "%s: %s" % (what, os.strerror(number)))
        raise OSError("%s: %s" % (what, text))
    raise Error("%s: %s" % (what, text))
