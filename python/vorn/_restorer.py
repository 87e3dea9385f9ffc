"""The library's push restorer, and vorn.Decompressor over it (as lzma.LZMADecompressor).

A push restorer takes a squeezed stream in pieces of any size and writes
the restored bytes into the caller's room a step at a time; its memory is
fixed whatever the members' sizes. Each step lets go of the GIL.
"""
import ctypes
import dataclasses
import datetime
from typing import Optional

from vorn import _library, _stamp
from vorn._buffers import Result
from vorn._core import PADDING, shown_name
from vorn._errors import DamagedError, NotSqueezedError, raise_for

lib = _library.lib

# A squeezed member begins with this byte; a lone one at a piece's end is held.
MAGIC_START = 0x76


@dataclasses.dataclass(frozen=True)
class MemberInfo:
    """One member of a stream being read: its header, and once it has ended its stamp and sizes."""

    name: str  # the stored name as this host shows it
    raw_name: bytes  # the stored name's bytes
    checksum: int  # as the header stores it
    stamp: Optional[datetime.datetime]  # the trailer's date and time; None without a sound one (or not yet read)
    squeezed_size: int  # input bytes the member took, its trailer included (0 until it ended)
    restored_size: int  # bytes restored (final once it ended)


def member_info(info):
    stamp = _stamp.from_words(info.stamp.date, info.stamp.time) if info.has_stamp else None
    return MemberInfo(shown_name(info.name), info.name, info.checksum, stamp, info.squeezed_size, info.restored_size)


def address_of(data):
    """The address of a bytes object's bytes (no buffer export to let go of)."""
    return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value or 0


class Restorer:
    """One library push restorer; step() answers the library's status."""

    def __init__(self):
        pointer = lib.vorn_restorer_new()
        if not pointer:
            raise MemoryError("vorn: no memory for a restorer")
        self._pointer = ctypes.c_void_p(pointer)
        self._used = ctypes.c_size_t(0)
        self._made = ctypes.c_size_t(0)
        self.used = 0
        self.made = 0

    def step(self, in_address, in_size, out_address, out_capacity, end):
        """One step; self.used and self.made say what it took and wrote."""
        status = lib.vorn_restorer_step(self._pointer, in_address, in_size, ctypes.byref(self._used),
                                        out_address, out_capacity, ctypes.byref(self._made), 1 if end else 0)
        self.used = self._used.value
        self.made = self._made.value
        return status

    def member(self):
        """The library's vorn_member of the member being read or just ended, copied."""
        info = _library.MemberInfo()
        ctypes.memmove(ctypes.byref(info), lib.vorn_restorer_member(self._pointer), ctypes.sizeof(info))
        return info

    def reason(self):
        return lib.vorn_restorer_reason(self._pointer).decode("utf-8", "replace")

    def reset(self):
        lib.vorn_restorer_reset(self._pointer)

    def close(self):
        if self._pointer.value:
            lib.vorn_restorer_free(self._pointer)
        self._pointer = ctypes.c_void_p(None)

    def __del__(self):
        self.close()

    def failure(self, status, number):
        """The exception of a failed step of member number (1 for the first)."""
        if status == _library.NOT_SQUEEZED:
            return NotSqueezedError("not a squeezed file (no 76 FF magic at its start)")
        if status == _library.DAMAGED:
            raw = self.member().name
            label = "member %d" % number + (" (%s)" % shown_name(raw) if raw else "")
            return DamagedError("%s: %s" % (label, self.reason()))
        try:
            raise_for(status, "member %d" % number)
        except Exception as e:  # noqa: BLE001 -- handed back to raise
            return e
        return None


class Decompressor:
    """A squeezed stream restored from pieces given one after another, as
    lzma.LZMADecompressor: decompress(data, max_length=-1) gives what the
    pieces so far restore to (at most max_length bytes; the rest of the
    input is kept for the next call, and needs_input is then False).

    The format has no end mark, so eof is true while every byte given so
    far belongs to whole members or the padding after them: a caller that
    has given all its data knows from it whether the stream was whole.
    Bytes after the members that are neither padding nor a member end the
    stream: they are unused_data, and a later decompress raises EOFError.
    member is the last member finished (a vorn.MemberInfo), None before.
    """

    def __init__(self):
        self._restorer = Restorer()
        self._input = b""
        self._offset = 0  # where the unused input begins
        self._members = 0
        self._clean = False  # every byte used since the last member's end is padding
        self._last_used = -1  # the last input byte used, when it ended its piece
        self.needs_input = True
        self.eof = False
        self.unused_data = b""
        self.member = None
        self._over = False
        self._torn = False  # an exception (Ctrl-C) came between a step and its bookkeeping

    def decompress(self, data: "bytes | bytearray | memoryview", max_length: int = -1) -> bytes:
        if self._over:
            raise EOFError("the squeezed stream has ended; trailing data follows it")
        if self._torn:
            raise OSError("vorn: a decompress was interrupted inside the library's step; the stream's "
                          "place is unknown: start a new Decompressor")
        data = bytes(data)
        self._input = self._input[self._offset:] + data if self._offset < len(self._input) else data
        self._offset = 0
        limited = max_length is not None and max_length >= 0
        out = Result(max_length if limited else max(4 * len(self._input), 1 << 16))
        made = 0
        try:
            while True:
                if made == out.capacity:
                    if limited:
                        break
                    out.resize(2 * out.capacity)
                start = self._offset
                self._torn = True
                status = self._restorer.step(address_of(self._input) + start, len(self._input) - start,
                                             out.address + made, out.capacity - made, False)
                used = self._restorer.used
                made += self._restorer.made
                self._offset += used
                self._torn = False
                if used:
                    if self._input[start:start + used].strip(PADDING):
                        self._clean = False
                    self._last_used = self._input[start + used - 1] if self._offset == len(self._input) else -1
                if status == _library.MEMBER_END:
                    self._members += 1
                    self._clean = True
                    self.member = member_info(self._restorer.member())
                    continue
                if status == _library.OK:
                    if self._offset == len(self._input) and made < out.capacity:
                        break  # every byte used: more input is needed
                    continue
                if status == _library.TRAILING_DATA:
                    held = b"\x76" if used == 0 and start == 0 and self._held_magic else b""
                    self.unused_data = held + self._input[self._offset:]
                    self._input = b""
                    self._offset = 0
                    self._over = True
                    self._clean = True
                    break
                raise self._restorer.failure(status, self._members + 1)
            self.needs_input = not self._over and self._offset == len(self._input) and made < out.capacity
            self.eof = self._members > 0 and self._clean and self._offset == len(self._input)
            return out.take(made)
        finally:
            out.close()

    @property
    def _held_magic(self):
        return self._last_used == MAGIC_START
