"""vorn.open and vorn.VornFile: a squeezed file as a Python file object.

Reading goes through the push restorer, a piece of the squeezed file at a
time, so memory stays flat in the file's size; a stream of several members
reads as their bytes one after another, as gzip reads a multi-member file.
Writing spools the data (in memory up to a few MiB, then in an unnamed
temporary file) and squeezes it on close, with the bytes of `vorn -`.
"""
import builtins
import ctypes
import io
import os
import tempfile
import time
import warnings
from typing import BinaryIO, Optional, Union

from vorn import _core, _library
from vorn._buffers import Buffer, Result
from vorn._core import BytesLike, Name, StampLike
from vorn._errors import TrailingDataWarning, raise_for
from vorn._restorer import MemberInfo, Restorer, address_of, member_info

lib = _library.lib

# The squeezed input is read in pieces of this size.
PIECE = 1 << 20
# What peek and readline restore at once.
LINE_PIECE = 1 << 16
# The data written is held in memory up to this size, then in a temporary file.
SPOOL_MEMORY = 4 << 20
# Room tried first for a read to the end of an input of unknown size.
FIRST_ROOM = 1 << 20

READ, WRITE = "r", "w"


def _umask():
    """The process's umask, read without changing it (so no thread sees it change)."""
    try:
        with builtins.open("/proc/self/status") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    return 0o022


class VornFile(io.BufferedIOBase):
    """A squeezed file read or written as a binary file object.

    VornFile(file, mode="rb", *, name=None, stamp=None): file a path or a
    binary file object; mode "rb", "wb" or "xb". See vorn.open.
    """

    def __init__(self, file: Union[str, bytes, os.PathLike, BinaryIO], mode: str = "rb", *,
                 name: Optional[Name] = None, stamp: StampLike = None):
        # Set before anything may fail: close() runs on a half-made file too.
        self._mode = None
        self._raw = None
        self._owns_raw = False
        self._path = None
        self._restorer = None
        self._spool = None
        if mode not in ("rb", "wb", "xb", "r", "w", "x"):
            raise ValueError("invalid mode %r for a VornFile: 'rb', 'wb' or 'xb'" % (mode,))
        self._mode = READ if mode[0] == "r" else WRITE
        if isinstance(file, (str, bytes, os.PathLike)):
            self._path = os.fspath(file)
            self.name = self._path
        elif hasattr(file, "read" if self._mode == READ else "write"):
            self._raw = file
            self.name = getattr(file, "name", None)
        else:
            raise TypeError("file must be a path or a binary file object, not %s" % type(file).__name__)
        if self._mode == READ:
            if self._raw is None:
                self._raw = builtins.open(self._path, "rb")
                self._owns_raw = True
            self._start = self._raw.tell() if self._raw.seekable() else 0
            self._restorer = Restorer()
            self._rewound()
        else:
            self._open_for_writing(mode[0] == "x", name, stamp)

    # ---- reading ----

    def _rewound(self):
        self._piece = b""
        self._piece_at = 0
        self._input_ended = False
        self._used = 0  # squeezed bytes used so far
        self._member_end = 0  # where the last member ended in them
        self._position = 0  # restored bytes handed out so far
        self._ahead = b""  # restored bytes not yet handed out (peek, readline)
        self._ahead_at = 0
        self._members = 0
        self._ended = False
        self._member = None
        self._torn = False  # an exception (Ctrl-C) came between a step and its bookkeeping

    def _check_readable(self, rewinding=False):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if self._mode != READ:
            raise io.UnsupportedOperation("not readable: the file is open for writing")
        if self._torn and not rewinding:
            raise OSError("vorn: a read was interrupted inside the library's step; where it stands is "
                          "unknown: seek(0) to read again")

    def _restore(self, address, capacity):
        """Restores up to capacity bytes at address; 0 only at the stream's end."""
        restorer = self._restorer
        while not self._ended:
            if self._piece_at == len(self._piece) and not self._input_ended:
                self._piece = self._raw.read(PIECE)
                self._piece_at = 0
                if not self._piece:
                    self._piece = b""
                    self._input_ended = True
            at = self._piece_at
            self._torn = True
            status = restorer.step(address_of(self._piece) + at, len(self._piece) - at, address, capacity,
                                   self._input_ended)
            used = restorer.used
            self._piece_at += used
            self._used += used
            self._torn = False
            if status == _library.MEMBER_END:
                self._members += 1
                self._member = restorer.member()
                self._member_end = self._used
            elif status == _library.END:
                self._ended = True
            elif status == _library.TRAILING_DATA:
                self._ended = True
                warnings.warn("trailing garbage ignored after member %d, at byte %d"
                              % (self._members, self._member_end), TrailingDataWarning, stacklevel=4)
            elif status != _library.OK:
                raise restorer.failure(status, self._members + 1)
            if restorer.made:
                return restorer.made
        return 0

    def _take_ahead(self, size):
        """Up to size bytes of those restored ahead (size < 0: all)."""
        left = len(self._ahead) - self._ahead_at
        if not left:
            return b""
        count = left if size < 0 else min(size, left)
        if self._ahead_at == 0 and count == len(self._ahead):
            piece = self._ahead
        else:
            piece = self._ahead[self._ahead_at:self._ahead_at + count]
        self._ahead_at += count
        if self._ahead_at == len(self._ahead):
            self._ahead, self._ahead_at = b"", 0
        self._position += count
        return piece

    def _fill_ahead(self):
        """Restores a piece ahead when none is left; False at the end."""
        if self._ahead_at < len(self._ahead):
            return True
        with Result(LINE_PIECE) as out:
            made = self._restore(out.address, LINE_PIECE)
            self._ahead, self._ahead_at = out.take(made), 0
        return made > 0

    def _room_guess(self):
        try:
            left = os.fstat(self._raw.fileno()).st_size - self._start - self._used
        except (AttributeError, OSError, io.UnsupportedOperation):
            return FIRST_ROOM
        return max(4 * left, 1 << 12)

    def read(self, size: Optional[int] = -1) -> bytes:
        self._check_readable()
        if size is None:
            size = -1
        first = self._take_ahead(size)
        if size >= 0 and len(first) == size:
            return first
        want = size - len(first) if size >= 0 else -1
        room = want if want >= 0 else self._room_guess()
        with Result(len(first) + room) as out:
            ctypes.memmove(out.address, first, len(first))
            made = len(first)
            while want < 0 or made < size:
                if made == out.capacity:
                    out.resize(2 * out.capacity)
                got = self._restore(out.address + made, out.capacity - made)
                if not got:
                    break
                made += got
            self._position += made - len(first)
            return out.take(made)

    def read1(self, size: Optional[int] = -1) -> bytes:
        self._check_readable()
        if size is None or size < 0:
            size = LINE_PIECE
        first = self._take_ahead(size)
        if first or not size:
            return first
        with Result(size) as out:
            made = self._restore(out.address, size)
            self._position += made
            return out.take(made)

    def readinto(self, buffer: BytesLike) -> int:
        self._check_readable()
        with Buffer(buffer) as into:
            if into._hold is not None and into.size:
                raise TypeError("readinto needs a writable buffer")
            first = self._take_ahead(into.size)
            ctypes.memmove(into.address, first, len(first))
            made = len(first)
            while made < into.size:
                got = self._restore(into.address + made, into.size - made)
                if not got:
                    break
                made += got
            self._position += made - len(first)
            return made

    def readinto1(self, buffer: BytesLike) -> int:
        return self.readinto(buffer)

    def peek(self, size: int = 0) -> bytes:
        self._check_readable()
        self._fill_ahead()
        return self._ahead[self._ahead_at:]

    def readline(self, size: Optional[int] = -1) -> bytes:
        self._check_readable()
        if size is None:
            size = -1
        parts = []
        count = 0
        while (size < 0 or count < size) and self._fill_ahead():
            end = self._ahead.find(b"\n", self._ahead_at) + 1 or len(self._ahead)
            take = end - self._ahead_at
            if size >= 0:
                take = min(take, size - count)
            part = self._take_ahead(take)
            parts.append(part)
            count += len(part)
            if part.endswith(b"\n"):
                break
        return b"".join(parts)

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        self._check_readable(rewinding=whence == io.SEEK_SET)
        if self._torn:
            self._position = offset + 1  # unknown: start over
        if whence == io.SEEK_CUR:
            offset += self._position
        elif whence == io.SEEK_END:
            while self.read(PIECE):
                pass
            offset += self._position
        elif whence != io.SEEK_SET:
            raise ValueError("invalid whence (%r, should be 0, 1 or 2)" % (whence,))
        if offset < 0:
            raise ValueError("negative seek position %d" % offset)
        if offset < self._position:
            if not self._raw.seekable():
                raise io.UnsupportedOperation("the squeezed input cannot seek back")
            self._raw.seek(self._start)
            self._restorer.reset()
            self._rewound()
        while self._position < offset:
            if not self.read(min(PIECE, offset - self._position)):
                break
        return self._position

    def tell(self) -> int:
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._position

    def readable(self) -> bool:
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._mode == READ

    def seekable(self) -> bool:
        return self.readable() and self._raw.seekable()

    def writable(self) -> bool:
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._mode == WRITE

    @property
    def mode(self):
        return "rb" if self._mode == READ else "wb"

    @property
    def member(self) -> Optional[MemberInfo]:
        """The current member's details (a vorn.MemberInfo): name and checksum
        once its header is read, its stamp and sizes once it ended; None before
        the first header."""
        if self._mode != READ or self._restorer is None:
            return None
        info = self._restorer.member()
        if not info.name and self._member is not None:
            info = self._member
        return member_info(info) if info.name else None

    # ---- writing ----

    def _open_for_writing(self, exclusive, name, stamp):
        if name is None:
            if self._path is None:
                raise ValueError("a stored name is needed to write to a file object (name=...)")
            name = os.path.basename(self._path)
            name = name if isinstance(name, str) else os.fsdecode(name)
        self._stored = _core.stored_name(name)
        when = time.time() if stamp is None else stamp
        self._stamp = _core.stamp_struct(when)
        self._temporary = None
        self._reserved = False
        if self._path is not None:
            folder = os.path.dirname(os.path.abspath(self._path))
            if exclusive:
                os.close(os.open(self._path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666))
                self._reserved = True
            try:
                fd, self._temporary = tempfile.mkstemp(dir=folder, prefix=".vorn-")
                os.fchmod(fd, 0o666 & ~_umask())
                os.close(fd)
            except BaseException:
                self._drop_output()
                raise
        self._spool = tempfile.SpooledTemporaryFile(max_size=SPOOL_MEMORY)

    def _check_writable(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if self._mode != WRITE:
            raise io.UnsupportedOperation("not writable: the file is open for reading")

    def write(self, data: BytesLike) -> int:
        self._check_writable()
        with memoryview(data) as view:
            self._spool.write(view)
            return view.nbytes

    def flush(self):
        if self._mode == WRITE:
            self._check_writable()

    def _drop_output(self):
        for path, wanted in ((self._temporary, True), (self._path, self._reserved)):
            if path is not None and wanted:
                try:
                    os.unlink(path)
                except FileNotFoundError:
                    pass
        self._temporary = None
        self._reserved = False

    def _squeeze_spool(self, out_fd):
        """Squeezes what was written onto out_fd, on every CPU for a large file."""
        spool = self._spool
        spool.seek(0)
        stamp = ctypes.byref(self._stamp)
        if getattr(spool, "_rolled", False):
            spool.flush()
            status = lib.vorn_squeeze_fd_threads(spool.fileno(), out_fd, self._stored, stamp, 0)
            if status != _library.OK:
                raise_for(status, "squeeze")
            return None
        with spool._file.getbuffer() as data:
            return _core.squeeze_words(data, self._stored, self._stamp, 0)

    def _finish_writing(self):
        if self._temporary is not None:
            with builtins.open(self._temporary, "r+b") as out:
                squeezed = self._squeeze_spool(out.fileno())
                if squeezed is not None:
                    out.write(squeezed)
                out.flush()
            os.replace(self._temporary, self._path)
            self._temporary = None
            self._reserved = False
            return
        with tempfile.TemporaryFile() as out:
            squeezed = self._squeeze_spool(out.fileno())
            if squeezed is not None:
                self._raw.write(squeezed)
                return
            out.seek(0)
            while True:
                piece = out.read(PIECE)
                if not piece:
                    break
                self._raw.write(piece)

    def close(self):
        if self.closed:
            return
        try:
            if self._mode == WRITE and self._spool is not None:
                try:
                    self._finish_writing()
                except BaseException:
                    self._drop_output()
                    raise
        finally:
            if self._spool is not None:
                self._spool.close()
                self._spool = None
            if self._restorer is not None:
                self._restorer.close()
            if self._owns_raw:
                self._raw.close()
            super().close()


MODES = {"rb": "rb", "r": "rt", "rt": "rt", "wb": "wb", "wt": "wt", "xb": "xb", "xt": "xt"}


def open(file: Union[str, bytes, os.PathLike, BinaryIO], mode: str = "rb", *, name: Optional[Name] = None,  # noqa: A001
         stamp: StampLike = None, encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None) -> Union[VornFile, io.TextIOWrapper]:
    """A squeezed file as a file object, as gzip.open.

    file is a path (str, bytes, os.PathLike) or a binary file object. "rb"
    gives a vorn.VornFile, "rt" (or "r") an io.TextIOWrapper over one;
    "wb", "xb", "wt", "xt" squeeze what is written on close, under the
    stored name `name` (by default the path's last part, as vorn stores a
    host name; needed for a file object) and the stamp (a datetime, or
    seconds since the epoch as os.stat gives; by default the current time).
    "xb" and "xt" raise FileExistsError at once for an existing path.
    """
    if not isinstance(mode, str) or mode not in MODES:
        raise ValueError("invalid mode %r: 'rb', 'rt', 'wb', 'wt', 'xb' or 'xt'" % (mode,))
    mode = MODES[mode]
    binary = mode.endswith("b")
    if binary and (encoding, errors, newline) != (None, None, None):
        raise ValueError("encoding, errors and newline are for text modes only")
    if mode[0] == "r" and (name is not None or stamp is not None):
        raise ValueError("name and stamp are for writing only")
    squeezed = VornFile(file, mode[0] + "b", name=name, stamp=stamp)
    if binary:
        return squeezed
    return io.TextIOWrapper(squeezed, io.text_encoding(encoding), errors, newline)
