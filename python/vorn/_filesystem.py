"""Squeezed files for fsspec, and through it for pandas and Dask.

Two ways in. `import vorn` registers the compression "vorn" (for
fsspec.open(path, compression="vorn") and Dask's compression="vorn") in
that process; no file extension is claimed, as a squeezed file's name says
nothing reliable. The filesystem of the protocol "vorn" (vorn://path) is
found by fsspec through the entry point the package installs for it, so
it works in any process where the package is installed, Dask's workers
included: it lists the squeezed files of the local disk, sizes them by
their restored bytes and opens them restored.
"""
import os

from vorn._file import VornFile

try:
    import fsspec
    import fsspec.compression
    from fsspec.implementations.local import LocalFileSystem
    from fsspec import AbstractFileSystem
except ImportError:  # fsspec is optional: the rest of the package works without it
    fsspec = None
    AbstractFileSystem = object

# A squeezed file's first two bytes.
MAGIC = b"\x76\xff"


def _open_compressed(infile, mode="rb", **kwargs):
    """fsspec's compression callback: the restored bytes of a squeezed file object."""
    if "r" not in mode:
        raise ValueError("vorn: compression='vorn' reads only; write with vorn.open(file, 'wb', name=...)")
    return VornFile(infile)


def register_compression():
    """Registers the compression "vorn" with fsspec, where fsspec is installed."""
    if fsspec is None or "vorn" in fsspec.compression.compr:
        return
    fsspec.compression.register_compression("vorn", _open_compressed, [])


def is_squeezed(path):
    """Whether the file at path begins as a squeezed file does."""
    try:
        with open(path, "rb") as f:
            return f.read(2) == MAGIC
    except OSError:
        return False


def restored_size(path):
    """The bytes that the squeezed file at path restores to (every member's)."""
    with VornFile(path) as f:
        return f.seek(0, os.SEEK_END)


class VornFileSystem(AbstractFileSystem):
    """The local disk's squeezed files, restored: vorn://data/X.CQV.

    ls, glob, find and walk list folders and the files that are squeezed;
    info and size give the restored size; open gives the restored bytes
    ("rb") or squeezes what is written on close ("wb", stored under the
    file's own last part).
    """

    protocol = "vorn"
    root_marker = "/"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._local = LocalFileSystem()
        self._sizes = {}  # (path, size, mtime, inode) -> restored size

    @classmethod
    def _strip_protocol(cls, path):
        if isinstance(path, (list, tuple)):
            return type(path)(cls._strip_protocol(p) for p in path)
        path = os.fspath(path) if isinstance(path, os.PathLike) else path
        if path.startswith("vorn://"):
            path = path[len("vorn://"):]
        return LocalFileSystem._strip_protocol(os.path.normpath(path) if path else path)

    def _restored(self, entry):
        """A local entry as this filesystem lists it; None for a file that is not squeezed."""
        if entry["type"] != "file":
            return dict(entry)
        path = entry["name"]
        key = (path, entry["size"], entry.get("mtime"), entry.get("ino"))
        if key not in self._sizes:
            if not is_squeezed(path):
                return None
            self._sizes[key] = restored_size(path)
        found = dict(entry)
        found["size"] = self._sizes[key]
        found["squeezed_size"] = entry["size"]
        return found

    def ls(self, path, detail=True, **kwargs):
        path = self._strip_protocol(path)
        entries = []
        for entry in self._local.ls(path, detail=True):
            shown = self._restored(entry)
            if shown is not None:
                entries.append(shown)
        return entries if detail else [e["name"] for e in entries]

    def info(self, path, **kwargs):
        path = self._strip_protocol(path)
        shown = self._restored(self._local.info(path))
        if shown is None:
            raise FileNotFoundError("%s: not a squeezed file" % path)
        return shown

    def _open(self, path, mode="rb", block_size=None, autocommit=True, cache_options=None, **kwargs):
        path = self._strip_protocol(path)
        if mode == "rb":
            return VornFile(path)
        if mode in ("wb", "xb"):
            return VornFile(path, mode, name=kwargs.get("name"), stamp=kwargs.get("stamp"))
        raise ValueError("vorn://: mode %r: 'rb', 'wb' or 'xb'" % (mode,))

    def rm_file(self, path):
        self._local.rm_file(self._strip_protocol(path))

    def mkdir(self, path, create_parents=True, **kwargs):
        self._local.mkdir(self._strip_protocol(path), create_parents=create_parents, **kwargs)

    def makedirs(self, path, exist_ok=False):
        self._local.makedirs(self._strip_protocol(path), exist_ok=exist_ok)

    def modified(self, path):
        return self._local.modified(self._strip_protocol(path))

    def ukey(self, path):
        return self._local.ukey(self._strip_protocol(path))
