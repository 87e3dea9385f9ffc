"""One file squeezed or restored into the target tree, safely; the work of a batch.

Outputs are made as unvorn makes them: inside the target folder only,
through folders opened without following a link, under a hidden temporary
name that is renamed into place once the file is complete and sound (and
removed otherwise), never over the file being read or a file of the run.

A batch answers a list of outcomes, plain tuples that travel between
processes: ("done", path, bytes), ("skipped", path), ("failed", path,
reason), ("warning", path, reason).
"""
import ctypes
import datetime
import mmap
import os
import time

from vorn import _library, _stamp
from vorn._core import Buffer, damage_reason, only_padding, shown_name
from vorn.bulk._names import restore_name
from vorn.bulk._target import Pending, Refused, Target

lib = _library.lib


def _stamp_of(st):
    """The DOS words of a file's time, or None outside what they hold."""
    try:
        local = time.localtime(st.st_mtime)
        return _stamp.to_words(datetime.datetime(*local[:6]))
    except (ValueError, OverflowError, OSError):
        return None


def squeeze_one(path, relative, output_name, target):
    """Squeezes one file into target/relative/output_name."""
    stored = os.path.basename(path).encode("cp437")
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    pending = None
    try:
        source = os.fstat(fd)
        folder = target.folder(relative)
        target.check(folder, output_name, source)
        words = _stamp_of(source)
        outcomes = []
        if words is None:
            outcomes.append(("warning", path, "its time is outside 1980 to 2107; zero date and time stored"))
        pending = Pending(folder, ".vorn-")
        stamp = _library.Stamp(*words) if words else None
        status = lib.vorn_squeeze_fd(fd, pending.fd, stored, ctypes.byref(stamp) if stamp else None)
        if status != _library.OK:
            number = ctypes.get_errno()
            raise Refused(os.strerror(number) if status == _library.IO_ERROR and number
                          else _library.status_text(status))
        size = pending.commit(output_name, source.st_mode & 0o666, words, target.force)
        out = os.stat(output_name, dir_fd=folder, follow_symlinks=False)
        target.written.add((out.st_dev, out.st_ino, output_name))
        return [("done", path, size)] + outcomes
    finally:
        if pending is not None:
            pending.discard()
        os.close(fd)


class _Writer:
    """The sink of a member's bytes: a pending file, or nowhere."""

    def __init__(self, pending=None):
        self.pending = pending
        self.failed = None
        self.sink = _library.SINK(self._take)

    def _take(self, context, data, size):
        if self.pending is None:
            return 0
        try:
            self.pending.write(ctypes.string_at(data, size))
            return 0
        except BaseException as e:  # an exception cannot cross the library
            self.failed = e
            return 1


def _restore_member(source, offset, st, path, target, relative):
    """Restores the member at offset; (outcomes, offset of the next member or None)."""
    info = _library.MemberInfo()
    status = lib.vorn_inspect(source.at(offset), source.size - offset, ctypes.byref(info))
    if status == _library.NOT_SQUEEZED and offset > 0:
        return [("warning", path, "trailing garbage after the last squeezed file")], None
    if status == _library.NOT_SQUEEZED:
        return [("skipped", path)], None
    if status != _library.OK:
        return [("failed", path, damage_reason(source, offset, info, b""))], None
    label = shown_name(info.name)
    name, refusal = restore_name(info.name)
    host_name = os.fsencode(shown_name(name)) if name else None
    outcomes = []
    writer = _Writer()
    try:
        if refusal:
            raise Refused(refusal)
        folder = target.folder(relative)
        target.check(folder, host_name, st)
        writer.pending = Pending(folder, ".unvorn-")
    except Refused as e:
        outcomes.append(("failed", path, "%s: %s" % (label, e)))
    except OSError as e:
        outcomes.append(("failed", path, "%s: %s" % (label, e.strerror)))
    written = writer.pending
    try:
        restored = b""
        status = lib.vorn_restore(source.at(offset), source.size - offset, writer.sink, None, ctypes.byref(info))
        if writer.failed is not None:
            reason = getattr(writer.failed, "strerror", None) or str(writer.failed)
            return outcomes + [("failed", path, "%s: %s" % (label, reason))], None
        if status == _library.DAMAGED:
            if info.squeezed_size and written is not None:
                restored = _reread(written)
            reason = damage_reason(source, offset, info, restored)
            if info.squeezed_size and written is None:
                reason = "checksum mismatch"
            outcomes.append(("failed", path, "%s: %s" % (label, reason)))
            return outcomes, (offset + info.squeezed_size if info.squeezed_size else None)
        if status != _library.OK:
            outcomes.append(("failed", path, "%s: %s" % (label, _library.status_text(status))))
            return outcomes, None
        if not info.has_stamp:
            outcomes.append(("warning", path, "%s: missing or damaged stamp trailer; time not set" % label))
        if written is not None:
            try:
                size = written.commit(host_name, target.mode, (info.stamp.date, info.stamp.time)
                                      if info.has_stamp else None, target.force)
                out = os.stat(host_name, dir_fd=folder, follow_symlinks=False)
                target.written.add((out.st_dev, out.st_ino, host_name))
                outcomes.append(("done", path, size))
            except Refused as e:
                outcomes.append(("failed", path, "%s: %s" % (label, e)))
            except OSError as e:
                outcomes.append(("failed", path, "%s: %s" % (label, e.strerror)))
        return outcomes, offset + info.squeezed_size
    finally:
        if written is not None:
            written.discard()


def _reread(pending):
    """The bytes written so far to a pending file (for a checksum message)."""
    with open(os.open(pending.name, os.O_RDONLY | os.O_NOFOLLOW, dir_fd=pending.folder), "rb") as f:
        return f.read()


def restore_one(path, relative, target):
    """Restores every member of one file into target/relative."""
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        st = os.fstat(fd)
        if st.st_size == 0:
            return [("skipped", path)]
        with mmap.mmap(fd, 0, access=mmap.ACCESS_COPY) as mapped:
            source = Buffer(mapped)
            try:
                outcomes = []
                offset = 0
                while offset is not None and offset < source.size:
                    if offset > 0 and only_padding(source, offset):
                        break
                    more, offset = _restore_member(source, offset, st, path, target, relative)
                    outcomes += more
                return outcomes
            finally:
                del source
    finally:
        os.close(fd)


def run_batch(kind, root, force, inputs, items):
    """Squeezes or restores a batch of (path, relative folder[, output name])."""
    target = Target(root, force, inputs)
    outcomes = []
    try:
        for item in items:
            try:
                if kind == "squeeze":
                    outcomes += squeeze_one(item[0], item[1], item[2], target)
                else:
                    outcomes += restore_one(item[0], item[1], target)
            except Refused as e:
                outcomes.append(("failed", item[0], str(e)))
            except OSError as e:
                outcomes.append(("failed", item[0], e.strerror or str(e)))
            except MemoryError:
                outcomes.append(("failed", item[0], "out of memory"))
    finally:
        target.close()
    return outcomes
