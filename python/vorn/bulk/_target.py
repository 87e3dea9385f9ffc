"""The target tree of a batch: folders opened by descriptor, and outputs made
as unvorn makes them, under a hidden temporary name renamed into place once
the file is complete and sound (and removed otherwise), never over the file
being read or a file of the run.
"""
import errno
import os
import secrets
import stat
import time

from vorn import _stamp

_OPEN_FOLDER = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC


class Refused(Exception):
    """A file or member that is not written, with the reason."""


def _creation_mode():
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


class Target:
    """The output folders of one batch: opened once, by descriptor."""

    def __init__(self, root, force, inputs):
        self.root = root
        self.force = force
        self.inputs = inputs  # (device, inode) of the run's inputs, where the trees meet
        self.written = set()  # (device, inode, name) written by this batch
        self.folders = {}
        self.mode = _creation_mode()

    def folder(self, relative):
        """A descriptor of root/relative, made where missing; no link followed."""
        fd = self.folders.get(relative)
        if fd is not None:
            return fd
        # The target folder itself may be a link, as unvorn -C takes it;
        # nothing below it is followed.
        parent = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            for part in [p for p in relative.split(os.sep) if p not in ("", ".")]:
                try:
                    child = os.open(part, _OPEN_FOLDER, dir_fd=parent)
                except FileNotFoundError:
                    try:
                        os.mkdir(part, 0o777, dir_fd=parent)
                    except FileExistsError:
                        pass
                    child = os.open(part, _OPEN_FOLDER, dir_fd=parent)
                os.close(parent)
                parent = child
        except OSError as e:
            os.close(parent)
            if e.errno == errno.ELOOP or e.errno == errno.ENOTDIR:
                raise Refused("%s: a link or file stands where a folder belongs; not followed" % relative)
            raise Refused("%s: %s" % (relative or ".", e.strerror))
        self.folders[relative] = parent
        return parent

    def check(self, folder, name, source):
        """Refused when `name` in folder may not be written over."""
        try:
            st = os.stat(name, dir_fd=folder, follow_symlinks=False)
        except FileNotFoundError:
            return
        if (st.st_dev, st.st_ino) == (source.st_dev, source.st_ino):
            raise Refused("is the file being read; not replaced")
        if (st.st_dev, st.st_ino) in self.inputs:
            raise Refused("is a file that this run reads; not replaced")
        if not (stat.S_ISREG(st.st_mode) or stat.S_ISLNK(st.st_mode)):
            raise Refused("exists and is not a regular file; not replaced")
        if (st.st_dev, st.st_ino, name) in self.written:
            raise Refused("was written by this run already; not replaced")
        if not self.force:
            raise Refused("already exists")

    def close(self):
        for fd in self.folders.values():
            os.close(fd)
        self.folders.clear()


class Pending:
    """A hidden temporary file in the output folder; removed unless committed."""

    def __init__(self, folder, prefix):
        self.folder = folder
        for _ in range(100):
            self.name = "%s%s" % (prefix, secrets.token_hex(6))
            try:
                self.fd = os.open(self.name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                                  0o600, dir_fd=folder)
                return
            except FileExistsError:
                continue
        raise Refused("no temporary name free")

    def write(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view):]

    def commit(self, name, mode, stamp_words, replace):
        """Gives the file its mode and time, then its name; Refused when it exists."""
        os.fchmod(self.fd, mode)
        if stamp_words is not None:
            when = _stamp.from_words(*stamp_words)
            if when is not None:
                seconds = time.mktime(when.timetuple())
                os.utime(self.fd, (seconds, seconds))
        size = os.fstat(self.fd).st_size
        os.close(self.fd)
        self.fd = -1
        if replace:
            os.rename(self.name, name, src_dir_fd=self.folder, dst_dir_fd=self.folder)
        else:
            try:
                os.link(self.name, name, src_dir_fd=self.folder, dst_dir_fd=self.folder, follow_symlinks=False)
            except FileExistsError:
                raise Refused("already exists") from None
            os.unlink(self.name, dir_fd=self.folder)
        self.name = None
        return size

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
