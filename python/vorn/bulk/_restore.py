"""One squeezed file restored into the target tree, member by member.

The file is read through its descriptor by the library (vorn_restore_fd),
never mapped: a file that another program cuts short while it is read is
that file's failure, not a SIGBUS that ends the worker.
"""
import ctypes
import os
import stat

from vorn import _library
from vorn._sink import Sink
from vorn.bulk import _record
from vorn.bulk._names import restore_name, shown_stored
from vorn.bulk._target import Pending, Refused

lib = _library.lib

# The longest header: magic, checksum, a 127-byte name and its NUL, the node
# count and 256 nodes of 4 bytes.
HEADER_MAX = 2 + 2 + 128 + 2 + 256 * 4
PADDING = b"\0\x1a"
CHANGED = "changed while being read"


def _restore_into(fd, info, pending, stopping):
    """The library's restore of the member at fd's offset into pending (or
    nowhere); its status. An exception in writing, Ctrl-C included, stops
    the call and is raised after it, a write error as Refused."""
    def write(piece):
        if stopping():
            raise KeyboardInterrupt
        if pending is not None:
            pending.write(piece)

    try:
        with Sink(write) as sink:
            return lib.vorn_restore_fd(fd, sink.pointer, None, ctypes.byref(info))
    except OSError as e:
        raise Refused(e.strerror or str(e)) from None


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


def _sum_of(pending):
    """The byte sum of what a pending file holds (for a checksum message)."""
    total = 0
    with open(os.open(pending.name, os.O_RDONLY | os.O_NOFOLLOW, dir_fd=pending.folder), "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            total += sum(piece)
    return total & 0xFFFF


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
        os.lseek(fd, offset, os.SEEK_SET)
        try:
            status = _restore_into(fd, info, pending, stopping)
        except Refused as e:
            return outcomes + [_failed(path, label, e)], None
        if _changed(fd, st):
            return outcomes + [_failed(path, label, CHANGED)], None
        if status == _library.IO_ERROR:
            number = ctypes.get_errno()
            reason = os.strerror(number) if number else _library.status_text(status)
            return outcomes + [_failed(path, label, reason)], None
        if status == _library.DAMAGED and info.squeezed_size:
            reason = "checksum mismatch"
            if pending is not None:
                reason += ": stored 0x%04x, restored 0x%04x" % (info.checksum, _sum_of(pending))
            return outcomes + [_failed(path, label, reason)], offset + info.squeezed_size
        if status == _library.DAMAGED:
            reason = "damaged code stream (cut short or not a code of its tree)"
            return outcomes + [_failed(path, label, reason)], None
        if status != _library.OK:
            return outcomes + [_failed(path, label, _library.status_text(status))], None
        if not info.has_stamp:
            outcomes.append(("warning", path, "%s: missing or damaged stamp trailer; time not set" % label))
        if pending is not None:
            words = (info.stamp.date, info.stamp.time) if info.has_stamp else None
            try:
                size = target.commit(pending, relative, name, target.mode, words, who)
                outcomes.append(("done", path, size))
            except Refused as e:
                outcomes.append(_failed(path, label, e))
            except OSError as e:
                outcomes.append(_failed(path, label, e.strerror))
        return outcomes, offset + info.squeezed_size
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
