"""One squeezed file restored into the target tree, member by member.

Each member is read through its descriptor (positional reads into one
buffer, never a mapping: a file that another program cuts short while it
is read is that file's failure, not a SIGBUS that ends the worker) and
restored by the library's push restorer, which also says what its stamp
trailer earns in unvorn's words: a missing, damaged or dateless trailer is
a warning, zero words (no time stored) are none.
"""
import ctypes
import os
import stat
import threading

from vorn import _library
from vorn.bulk import _record
from vorn.bulk._names import restore_name, shown_stored
from vorn.bulk._target import Pending, Refused

lib = _library.lib

# The longest header: magic, checksum, a 127-byte name and its NUL, the node
# count and 256 nodes of 4 bytes.
HEADER_MAX = 2 + 2 + 128 + 2 + 256 * 4
PADDING = b"\0\x1a"
CHANGED = "changed while being read"
# The squeezed bytes read, and the restored bytes written, at a time.
PIECE = 256 * 1024


class _Work:
    """A thread's push restorer and its two buffers, kept for every member
    that the thread restores."""

    def __init__(self):
        self.restorer = lib.vorn_restorer_new()
        if not self.restorer:
            raise MemoryError
        self.input = ctypes.create_string_buffer(PIECE)
        self.output = ctypes.create_string_buffer(PIECE)
        self.input_view = memoryview(self.input).cast("B")
        self.output_view = memoryview(self.output).cast("B")

    def __del__(self):
        if getattr(self, "restorer", None):
            lib.vorn_restorer_free(self.restorer)
            self.restorer = None


_local = threading.local()  # a Dask worker runs tasks on several threads


def _work():
    work = getattr(_local, "work", None)
    if work is None:
        work = _local.work = _Work()
    return work


def _restore_into(fd, offset, pending, stopping):
    """The member at offset restored into pending (or nowhere): (status,
    its vorn_member, the restorer's reason). Ctrl-C (stopping) ends it
    between two steps; a write error is raised as Refused, a read error as
    OSError."""
    work = _work()
    r = work.restorer
    lib.vorn_restorer_reset(r)
    used, made = ctypes.c_size_t(), ctypes.c_size_t()
    start = have = 0  # work.input[start:have] is not used yet
    end = False
    while True:
        if stopping():
            raise KeyboardInterrupt
        if start == have and not end:
            start, have = 0, os.preadv(fd, [work.input_view], offset)
            offset += have
            end = have == 0
        status = lib.vorn_restorer_step(r, ctypes.addressof(work.input) + start, have - start, ctypes.byref(used),
                                        work.output, PIECE, ctypes.byref(made), end)
        start += used.value
        if made.value and pending is not None:
            try:
                pending.write(work.output_view[:made.value])
            except OSError as e:
                raise Refused(e.strerror or str(e)) from None
        if status != _library.OK:
            member = _library.MemberInfo.from_buffer_copy(lib.vorn_restorer_member(r).contents)
            return status, member, lib.vorn_restorer_reason(r).decode("ascii", "replace")


def _failed(path, label, cause):
    return ("failed", path, "%s: %s" % (label, cause), str(cause))


def _changed(fd, st):
    now = os.fstat(fd)
    return (now.st_size, now.st_mtime_ns) != (st.st_size, st.st_mtime_ns)


def _only_padding(fd, offset):
    while True:
        piece = os.pread(fd, 1 << 16, offset)
        if not piece:
            return True
        if piece.strip(PADDING):
            return False
        offset += len(piece)


def _member(fd, offset, st, path, relative, target, stopping):
    """Restores the member at offset; (outcomes, offset of the next member or None)."""
    info = _library.MemberInfo()
    head = os.pread(fd, HEADER_MAX, offset)
    status = lib.vorn_inspect(head, len(head), ctypes.byref(info))
    if status == _library.NOT_SQUEEZED and offset > 0:
        return [("warning", path, "trailing garbage after the last squeezed file")], None
    if status == _library.NOT_SQUEEZED:
        return [("skipped", path, "not squeezed")], None
    if status != _library.OK:
        reason = CHANGED if _changed(fd, st) else "damaged header (cut short, a name too long or a bad decode tree)"
        return [("failed", path, reason)], None
    label = shown_stored(info.name)
    name, refusal = restore_name(info.name)
    who = _record.identity(path, offset)
    pending = None
    outcomes = []
    try:
        try:
            if refusal:
                raise Refused(refusal)
            folder = target.folder(relative)
            target.check(folder, relative, name, st, who)
            pending = Pending(folder, ".unvorn-", target.record.run_id)
        except Refused as e:
            outcomes.append(_failed(path, label, e))
        except OSError as e:
            outcomes.append(_failed(path, label, e.strerror))
        try:
            status, done, reason = _restore_into(fd, offset, pending, stopping)
        except Refused as e:
            return outcomes + [_failed(path, label, e)], None
        except OSError as e:
            return outcomes + [_failed(path, label, CHANGED if _changed(fd, st) else e.strerror)], None
        if _changed(fd, st):
            return outcomes + [_failed(path, label, CHANGED)], None
        if status == _library.DAMAGED and done.squeezed_size:  # a checksum mismatch; the next member may be sound
            return outcomes + [_failed(path, label, reason)], offset + done.squeezed_size
        if status == _library.DAMAGED:
            reason = "damaged code stream (cut short or not a code of its tree)"
            return outcomes + [_failed(path, label, reason)], None
        if status != _library.MEMBER_END:
            return outcomes + [_failed(path, label, _library.status_text(status))], None
        if reason:  # the trailer's warning; none for zero words, no time stored
            outcomes.append(("warning", path, "%s: %s; time not set" % (label, reason)))
        if pending is not None:
            words = (done.stamp.date, done.stamp.time) if done.has_stamp else None
            try:
                size = target.commit(pending, relative, name, target.mode, words, who)
                outcomes.append(("done", path, size))
            except Refused as e:
                outcomes.append(_failed(path, label, e))
            except OSError as e:
                outcomes.append(_failed(path, label, e.strerror))
        return outcomes, offset + done.squeezed_size
    finally:
        if pending is not None:
            pending.discard()


def restore_one(path, relative, target, stopping):
    """Restores every member of one file into target/relative."""
    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            return [("skipped", path, "not a regular file")]
        outcomes = []
        offset = 0
        while offset is not None and (offset == 0 or offset < st.st_size):
            if offset > 0 and _only_padding(fd, offset):
                break
            more, offset = _member(fd, offset, st, path, relative, target, stopping)
            outcomes += more
        return outcomes
    finally:
        os.close(fd)
