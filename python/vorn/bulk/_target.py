"""The target tree of a batch: folders opened by descriptor, and outputs made
as unvorn makes them, under a hidden temporary name renamed into place once
the file is complete and sound (and removed otherwise), never over the file
being read, an input of the run or a file that the run wrote.
"""
import errno
import os
import re
import secrets
import shutil
import signal
import stat

from vorn import _stamp
from vorn.bulk import _record

_OPEN_FOLDER = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
# This package's temporaries: .vorn- or .unvorn-, the run's ID, a random part.
_TEMPORARY = re.compile(r"\.(?:un)?vorn-([0-9a-f]{8})-[0-9a-f]{8}\Z")
_RECORD = re.compile(re.escape(_record.PREFIX) + r"[0-9a-f]{8}\Z")
WRITTEN = "was already written by this run; not replaced"


class Refused(Exception):
    """A file or member that is not written, with the reason."""


def _creation_mode():
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def open_folder(root, relative, create):
    """A descriptor of root/relative, made where missing when create; no link
    below root followed (root itself may be one, as unvorn -C takes it)."""
    parent = os.open(root, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        for part in [p for p in relative.split(os.sep) if p not in ("", ".")]:
            try:
                child = os.open(part, _OPEN_FOLDER, dir_fd=parent)
            except FileNotFoundError:
                if not create:
                    raise
                try:
                    os.mkdir(part, 0o777, dir_fd=parent)
                except FileExistsError:
                    pass
                child = os.open(part, _OPEN_FOLDER, dir_fd=parent)
            os.close(parent)
            parent = child
    except BaseException:
        os.close(parent)
        raise
    return parent


class Target:
    """The output folders of one batch, opened once, and the run's record."""

    def __init__(self, run):
        self.root = run.root
        self.force = run.force
        self.inputs = run.inputs  # (device, inode) of the run's inputs, where the trees meet
        self.record = run.record
        self.folders = {}
        self.mode = _creation_mode()

    def folder(self, relative):
        fd = self.folders.get(relative)
        if fd is None:
            try:
                fd = open_folder(self.root, relative, create=True)
            except OSError as e:
                if e.errno in (errno.ELOOP, errno.ENOTDIR):
                    raise Refused("%s: a link or file stands where a folder belongs; not followed" % relative)
                raise Refused("%s: %s" % (relative or ".", e.strerror))
            self.folders[relative] = fd
        return fd

    def check(self, folder, relative, name, source, who):
        """Refused when `name` in folder may not be written by member `who`."""
        try:
            st = os.stat(name, dir_fd=folder, follow_symlinks=False)
        except FileNotFoundError:
            st = None
        # Read after the stat: a file of this run is claimed before it is
        # put in place, so one that the stat found is known here as the run's.
        owner = self.record.owner(relative, name)
        if owner is not None and owner != who:
            raise Refused(WRITTEN)
        if st is None:
            return
        if (st.st_dev, st.st_ino) == (source.st_dev, source.st_ino):
            raise Refused("is the file being read; not replaced")
        if (st.st_dev, st.st_ino) in self.inputs:
            raise Refused("is a file that this run reads; not replaced")
        if not (stat.S_ISREG(st.st_mode) or stat.S_ISLNK(st.st_mode)):
            raise Refused("exists and is not a regular file; not replaced")
        if owner is None and not self.force:
            raise Refused("already exists")

    def commit(self, pending, relative, name, mode, stamp_words, who):
        """Puts a finished pending file in place as relative/name; its size.

        A member whose batch runs again (its worker was lost) finds its own
        earlier file: when the bytes are the same it counts, unreplaced."""
        size = pending.finish(mode, stamp_words)
        # A process ended between placing the file and recording it would
        # leave a file that the report misses: SIGTERM waits until both are done.
        held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        try:
            claim = self.record.claim(relative, name, who)
            if claim == "other":
                raise Refused(WRITTEN)
            if claim == "new" or not pending.same_as(name):
                try:
                    pending.place(name, self.force)
                except BaseException:
                    if claim == "new":
                        self.record.release(relative, name)
                    raise
            self.record.committed(who, size)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
        return size

    def close(self):
        for fd in self.folders.values():
            os.close(fd)
        self.folders.clear()


class Pending:
    """A hidden temporary file in the output folder; removed unless placed."""

    def __init__(self, folder, prefix, run_id):
        self.folder = folder
        for _ in range(100):
            self.name = "%s%s-%s" % (prefix, run_id, secrets.token_hex(4))
            try:
                self.fd = os.open(self.name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                                  0o600, dir_fd=folder)
                return
            except FileExistsError:
                continue
        self.name = None
        raise Refused("no temporary name free")

    def write(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view):]

    def finish(self, mode, stamp_words):
        """Gives the file its mode and time and closes it; its size."""
        os.fchmod(self.fd, mode)
        if stamp_words is not None:
            seconds = _stamp.time_of_words(*stamp_words)
            if seconds is not None:
                os.utime(self.fd, (seconds, seconds))
        size = os.fstat(self.fd).st_size
        os.close(self.fd)
        self.fd = -1
        return size

    def same_as(self, name):
        """True when folder/name is a regular file holding this file's bytes."""
        flags = os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC
        try:
            with open(os.open(name, flags, dir_fd=self.folder), "rb") as there, \
                    open(os.open(self.name, flags, dir_fd=self.folder), "rb") as here:
                if not stat.S_ISREG(os.fstat(there.fileno()).st_mode):
                    return False
                while True:
                    a, b = here.read(1 << 16), there.read(1 << 16)
                    if a != b:
                        return False
                    if not a:
                        return True
        except OSError:
            return False

    def place(self, name, replace):
        if replace:
            os.rename(self.name, name, src_dir_fd=self.folder, dst_dir_fd=self.folder)
        else:
            try:
                os.link(self.name, name, src_dir_fd=self.folder, dst_dir_fd=self.folder, follow_symlinks=False)
            except FileExistsError:
                raise Refused("already exists") from None
            os.unlink(self.name, dir_fd=self.folder)
        self.name = None

    def discard(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1
        if self.name is not None:
            try:
                os.unlink(self.name, dir_fd=self.folder)
            except OSError:
                pass
            self.name = None


def sweep(root, relatives, run_id, start):
    """Removes this package's temporaries under the folders of a run: the
    run's own (a lost worker's) and any older than the run's start."""
    for relative in sorted(set(relatives) | {""}):
        try:
            fd = open_folder(root, relative, create=False)
        except OSError:
            continue
        try:
            for entry in os.scandir(fd):
                found = _TEMPORARY.match(entry.name)
                try:
                    if found and entry.is_file(follow_symlinks=False) and (
                            found.group(1) == run_id or entry.stat(follow_symlinks=False).st_mtime < start):
                        os.unlink(entry.name, dir_fd=fd)
                    elif (relative == "" and _RECORD.match(entry.name) and entry.name != _record.PREFIX + run_id
                          and entry.is_dir(follow_symlinks=False)
                          and entry.stat(follow_symlinks=False).st_mtime < start):
                        shutil.rmtree(os.path.join(root, entry.name), ignore_errors=True)
                except OSError:
                    pass
        finally:
            os.close(fd)
