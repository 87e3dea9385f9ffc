"""The work of a batch: each file squeezed or restored into the target tree.

A batch answers a list of outcomes, plain tuples that travel between
processes: ("done", path, bytes), ("skipped", path, reason), ("failed",
path, reason), ("warning", path, text). A problem of one file is that
file's outcome; the batch goes on with the next.
"""
import ctypes
import dataclasses
import os
import signal
import stat

from vorn import _library, _stamp
from vorn.bulk import _record
from vorn.bulk._restore import restore_one
from vorn.bulk._target import Pending, Refused, Target

lib = _library.lib
CHANGED = "changed while being squeezed"
_stop_asked = False  # set in a local worker by Ctrl-C


@dataclasses.dataclass(frozen=True)
class Run:
    """What every batch of a run shares."""

    kind: str  # "squeeze" or "restore"
    root: str  # the target folder, absolute
    force: bool
    inputs: frozenset  # (device, inode) of the inputs, where the trees meet
    record: _record.Record


def _stamp_of(st):
    """The DOS words of a file's time as vorn stores them, or None outside
    what they hold."""
    return _stamp.words_of_time(st.st_mtime)


def squeeze_one(path, relative, output_name, target):
    """Squeezes one file into target/relative/output_name, under the stored
    name vorn gives it: the host name's bytes."""
    stored = os.fsencode(os.path.basename(path))
    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    pending = None
    who = _record.identity(path)
    try:
        source = os.fstat(fd)
        if not stat.S_ISREG(source.st_mode):
            return [("skipped", path, "not a regular file")]
        folder = target.folder(relative)
        target.check(folder, relative, output_name, source, who)
        words = _stamp_of(source)
        outcomes = []
        if words is None:
            outcomes.append(("warning", path, "its time is outside 1980 to 2107; zero date and time stored"))
        pending = Pending(folder, ".vorn-", target.record.run_id)
        stamp = _library.Stamp(*words) if words else None
        status = lib.vorn_squeeze_fd(fd, pending.fd, stored, ctypes.byref(stamp) if stamp else None)
        number = ctypes.get_errno()
        now = os.fstat(fd)
        if status == _library.INPUT_CHANGED or (now.st_size, now.st_mtime_ns) != (source.st_size, source.st_mtime_ns):
            raise Refused(CHANGED)
        if status != _library.OK:
            raise Refused(os.strerror(number) if status == _library.IO_ERROR and number
                          else _library.status_text(status))
        size = target.commit(pending, relative, output_name, source.st_mode & 0o666, words, who)
        return [("done", path, size)] + outcomes
    finally:
        if pending is not None:
            pending.discard()
        os.close(fd)


def _stopping():
    return _stop_asked


def ask_to_stop(signum, frame):
    """A local worker's Ctrl-C: the file being written is given up, no other begun."""
    global _stop_asked
    _stop_asked = True


def start_worker():
    signal.signal(signal.SIGINT, ask_to_stop)


def run_batch(run, items):
    """Squeezes or restores a batch of (path, relative folder[, output name])."""
    target = Target(run)
    outcomes = []
    try:
        for item in items:
            if _stop_asked or not run.record.live():
                break
            try:
                if run.kind == "squeeze":
                    outcomes += squeeze_one(item[0], item[1], item[2], target)
                else:
                    outcomes += restore_one(item[0], item[1], target, _stopping)
            except Refused as e:
                outcomes.append(("failed", item[0], str(e)))
            except OSError as e:
                outcomes.append(("failed", item[0], e.strerror or str(e)))
            except MemoryError:
                outcomes.append(("failed", item[0], "out of memory"))
            except Exception as e:  # any other fault of one file is that file's failure
                outcomes.append(("failed", item[0], "%s: %s" % (type(e).__name__, e)))
    finally:
        target.close()
    return outcomes
