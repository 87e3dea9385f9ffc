"""A library sink over a Python write function, which no exception can get lost in.

An exception cannot cross the library: the sink catches it, answers "stop"
so that the call ends, and the `with` block that made the call raises it
once the call has returned. A signal's exception (KeyboardInterrupt) may
also be raised as the callback is entered, before any of its code runs;
ctypes then only hands it to sys.unraisablehook, so while a Sink is in use
a hook takes the exceptions of Sink callbacks back to their Sink (and
passes every other one on to the hook it found).

    with Sink(write) as sink:
        status = lib.vorn_restore(address, size, sink.pointer, None, member)
    # here whatever write raised (or Ctrl-C) has been raised again; then
    # the status is looked at
"""
import ctypes
import sys
import threading

from vorn import _library

_lock = threading.Lock()
_users = 0
_outer_hook = None


def _hook(unraisable):
    owner = getattr(unraisable.object, "__self__", None)
    if isinstance(owner, Sink):
        owner._fail(unraisable.exc_value)
        return
    (_outer_hook or sys.__unraisablehook__)(unraisable)


def _enter():
    global _users, _outer_hook
    with _lock:
        if _users == 0 and sys.unraisablehook is not _hook:
            _outer_hook = sys.unraisablehook
            sys.unraisablehook = _hook
        _users += 1


def _leave():
    global _users
    with _lock:
        _users -= 1
        if _users == 0 and sys.unraisablehook is _hook:
            sys.unraisablehook = _outer_hook or sys.__unraisablehook__


class Sink:
    """The library's sink (pointer) over write(piece), a piece being bytes;
    with raw=True over write(address, size), the library's own memory, valid
    only during the call (no copy).

    With on_member, member_pointer is the stream's member callback over
    on_member(header), the header a copy of the library's vorn_member.
    failed holds the first exception that either raised or that hit a
    callback; every call after it answers "stop". Leaving the `with` block
    raises it, unless another exception is already on its way: look at the
    call's status after the block.
    """

    def __init__(self, write, on_member=None, raw=False):
        self.failed = None
        self._write = write
        self._raw = raw
        self._on_member = on_member
        self.pointer = _library.SINK(self._take)
        self.member_pointer = _library.MEMBER_CALLBACK(self._member) if on_member else None

    def _take(self, context, data, size):
        if self.failed is not None:
            return 1
        try:
            if self._raw:
                self._write(data, size)
            else:
                self._write(ctypes.string_at(data, size))
            return 0
        except BaseException as e:  # an exception cannot cross the library
            self._fail(e)
            return 1

    def _member(self, context, member):
        if self.failed is not None:
            return 1
        try:
            header = _library.MemberInfo()
            ctypes.memmove(ctypes.byref(header), member, ctypes.sizeof(header))
            self._on_member(header)
            return 0
        except BaseException as e:  # an exception cannot cross the library
            self._fail(e)
            return 1

    def _fail(self, error):
        if self.failed is None:
            self.failed = error

    def __enter__(self):
        _enter()
        return self

    def __exit__(self, exc_type, exc, traceback):
        _leave()
        failed, self.failed = self.failed, None
        if failed is not None and exc_type is None:
            raise failed
        return False
