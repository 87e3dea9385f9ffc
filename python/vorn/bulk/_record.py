"""The record of one run, kept in its target folder where every batch and
every worker sees it (a shared file system on a cluster).

A hidden folder .vorn-run-ID holds symbolic links, each made in one atomic
step that fails when the name exists, so two batches never both win:

  t-HASH(folder, name) -> the file and member that wrote folder/name
  d-HASH(file)-OFFSET  -> the bytes written for that member, once in place
  live                 -> present while the run goes on; batches start no
                          new file once it is gone

Short link texts cost no data block, so a full disk still takes them.
"""
import hashlib
import os
import secrets
import shutil

PREFIX = ".vorn-run-"
_OPEN_FOLDER = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC


def _hash(*parts):
    h = hashlib.blake2b(digest_size=16)
    for part in parts:
        h.update(os.fsencode(part))
        h.update(b"\0")
    return h.hexdigest()


def identity(path, offset=0):
    """The name of one member of one input file in the record."""
    return "%s-%d" % (_hash(path), offset)


class Record:
    """One run's record under root; opened lazily in each batch's process."""

    def __init__(self, root, run_id):
        self.root = root
        self.run_id = run_id
        self.path = os.path.join(root, PREFIX + run_id)
        self._fd = None

    @classmethod
    def create(cls, root):
        for _ in range(100):
            run_id = secrets.token_hex(4)
            try:
                os.mkdir(os.path.join(root, PREFIX + run_id), 0o700)
            except FileExistsError:
                continue
            record = cls(root, run_id)
            os.symlink("1", "live", dir_fd=record.folder())
            return record
        raise FileExistsError("no free name for the run's record in %s" % root)

    def __getstate__(self):  # a descriptor does not travel to a worker
        return {"root": self.root, "run_id": self.run_id, "path": self.path, "_fd": None}

    def folder(self):
        if self._fd is None:
            self._fd = os.open(self.path, _OPEN_FOLDER)
        return self._fd

    def live(self):
        """False once the run has been stopped or has ended."""
        try:
            os.stat("live", dir_fd=self.folder(), follow_symlinks=False)
            return True
        except OSError:
            return False

    def owner(self, relative, name):
        """The identity that wrote relative/name in this run, or None."""
        try:
            return os.readlink("t-" + _hash(relative, name), dir_fd=self.folder())
        except FileNotFoundError:
            return None

    def claim(self, relative, name, who):
        """'new' when relative/name is now who's, 'same' when it was who's
        already (a batch run again), 'other' when another member has it."""
        key = "t-" + _hash(relative, name)
        for _ in range(3):
            try:
                os.symlink(who, key, dir_fd=self.folder())
                return "new"
            except FileExistsError:
                pass
            try:
                return "same" if os.readlink(key, dir_fd=self.folder()) == who else "other"
            except FileNotFoundError:  # given up meanwhile: try again
                continue
        return "other"

    def release(self, relative, name):
        try:
            os.unlink("t-" + _hash(relative, name), dir_fd=self.folder())
        except OSError:
            pass

    def committed(self, who, size):
        try:
            os.symlink(str(size), "d-" + who, dir_fd=self.folder())
        except FileExistsError:  # a batch run again wrote nothing new
            pass

    def commits(self):
        """{HASH(file): [bytes of each member in place]} of the whole run."""
        found = {}
        try:
            for entry in os.listdir(self.folder()):
                if entry.startswith("d-"):
                    key = entry[2:].rpartition("-")[0]
                    found.setdefault(key, []).append(int(os.readlink(entry, dir_fd=self.folder())))
        except (OSError, ValueError):  # the record removed or spoilt from outside: what it still said
            pass
        return found

    @staticmethod
    def key_of(path):
        return _hash(path)

    def stop(self):
        try:
            os.unlink("live", dir_fd=self.folder())
        except OSError:
            pass

    def remove(self):
        self.stop()
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None
        shutil.rmtree(self.path, ignore_errors=True)
