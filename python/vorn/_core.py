"""squeeze and restore over libvorn, and the pieces that vorn.bulk shares.

Every call hands the caller's buffer to the library as it is (no copy for
bytes and writable buffers) and lets go of it when the call is over;
ctypes lets go of the GIL for each call, so threads squeeze and restore at
once.
"""
import ctypes
import dataclasses
import datetime
import os
import warnings
from typing import List, Optional, Union

from vorn import _library, _stamp
from vorn._buffers import Buffer, Result
from vorn._errors import DamagedError, NotSqueezedError, TrailingDataWarning, raise_for
from vorn._sink import Sink

lib = _library.lib

# A stored name holds 1 to this many bytes.
MAX_NAME_BYTES = _library.NAME_SIZE // 2 - 1
# What may follow the last member of a stream: DOS's padding of a last sector.
PADDING = b"\0\x1a"
# How much of the bytes after a member is looked at at once for padding.
PADDING_PIECE = 1 << 16
# Below this, a stream is restored on the caller's thread whatever threads says.
THREADED_RESTORE = 1 << 22


# What the calls take: any bytes-like object (bytes, bytearray, memoryview, array, mmap).
BytesLike = Union[bytes, bytearray, memoryview]
Name = Union[str, bytes]
StampLike = Optional[Union[datetime.datetime, int, float]]


@dataclasses.dataclass(frozen=True)
class Member:
    """One squeezed file of a stream, restored."""

    name: str  # the stored name as this host shows it
    raw_name: bytes  # the stored name's bytes
    data: bytes  # the restored bytes
    stamp: Optional[datetime.datetime]  # the trailer's date and time; None without a sound one
    checksum: int  # as the header stores it; the restored bytes have matched it

    def __repr__(self):
        return "vorn.Member(name=%r, %d bytes, stamp=%s)" % (
            self.name, len(self.data), self.stamp.isoformat(" ") if self.stamp else None)


def stored_name(name):
    """The bytes that a name is stored as; ValueError or TypeError for an unusable one.

    A str is a host name, stored as vorn stores it: its bytes on this host
    (os.fsencode). bytes are stored as given.
    """
    if isinstance(name, str):
        try:
            raw = os.fsencode(name)
        except UnicodeEncodeError as e:
            raise ValueError("name %r: %r has no bytes on this host" % (name, name[e.start])) from None
    elif isinstance(name, (bytes, bytearray, memoryview)):
        raw = bytes(name)
    else:
        raise TypeError("name must be str or bytes, not %s" % type(name).__name__)
    if not raw:
        raise ValueError("name is empty")
    if b"\0" in raw:
        raise ValueError("name %r holds a NUL byte" % (name,))
    if len(raw) > MAX_NAME_BYTES:
        raise ValueError("name is %d bytes long; a squeezed file stores at most %d" % (len(raw), MAX_NAME_BYTES))
    return raw


def stamp_struct(stamp):
    """The library's stamp for a datetime or seconds since the epoch, or None for None."""
    if stamp is None:
        return None
    if isinstance(stamp, (int, float)) and not isinstance(stamp, bool):
        words = _stamp.words_of_time(stamp)
        if words is None:
            raise ValueError("stamp %r is outside the years that DOS's date word can hold" % (stamp,))
        return _library.Stamp(*words)
    date, time = _stamp.to_words(stamp)
    return _library.Stamp(date, time)


def shown_name(raw):
    """A stored name as a host shows it: valid UTF-8 as it is, else code page 437."""
    out = ctypes.create_string_buffer(3 * len(raw) + 1)
    size = lib.vorn_name_to_utf8(raw, out, len(out))
    return out.raw[:size].decode("utf-8", "surrogateescape")


def thread_count(threads):
    """The library's thread count: 0 for all the process's CPUs, as the programs."""
    if isinstance(threads, bool) or not isinstance(threads, int):
        raise TypeError("threads must be an int, not %s" % type(threads).__name__)
    if threads < 0:
        raise ValueError("threads must be 0 (every CPU) or more, not %d" % threads)
    return min(threads, 1 << 16)


def squeeze(data: BytesLike, name: Name, stamp: StampLike = None, *, threads: int = 1) -> bytes:
    """The squeezed file of `data` under the stored name `name`, as `vorn` writes it.

    `name` is a str, stored as vorn stores that file name on this host (its
    bytes there, UTF-8 as a rule), or bytes, stored as given; `stamp` a
    naive datetime (kept in DOS's two-second steps, 1980 to 2107), seconds
    since the epoch (as os.stat().st_mtime, in local time as vorn stores
    a file's), or None
    (zero words: no time stored, as vorn does for a file whose time it
    cannot read). `threads` squeezes a large input on that many threads, 0
    on every CPU; the bytes are the same.
    """
    return squeeze_words(data, stored_name(name), stamp_struct(stamp), thread_count(threads))


def squeeze_words(data, raw, words, threads):
    """squeeze of a stored name's bytes and the library's stamp (or None)."""
    with Buffer(data) as source:
        # The bound is four times the input; only the pages written cost memory.
        capacity = lib.vorn_squeeze_bound(source.size, len(raw))
        with Result(capacity) as out:
            size = ctypes.c_size_t(0)
            status = lib.vorn_squeeze_threads(source.at(0), source.size, raw, ctypes.byref(words) if words else None,
                                              out.address, capacity, ctypes.byref(size), threads)
            if status == _library.OK:
                return out.take(size.value)
    raise_for(status, "squeeze")


def only_padding(source, offset):
    """Whether the bytes of source from offset on are all padding."""
    while offset < source.size:
        piece = ctypes.string_at(source.at(offset), min(PADDING_PIECE, source.size - offset))
        if piece.strip(PADDING):
            return False
        offset += len(piece)
    return True


def damage_reason(source, offset, info, restored):
    """What is wrong with the damaged member at offset."""
    if info.squeezed_size:  # the code stream ended well: the sum is wrong
        return "checksum mismatch: stored 0x%04x, restored 0x%04x" % (info.checksum, sum(restored) & 0xFFFF)
    header = _library.MemberInfo()
    if lib.vorn_inspect(source.at(offset), source.size - offset, ctypes.byref(header)) != _library.OK:
        return "damaged header (cut short, a name too long or a bad decode tree)"
    return "damaged code stream (cut short or not a code of its tree)"


class _Filled:
    """Restored bytes written in place into one Result, member after member."""

    def __init__(self, capacity):
        self.out = Result(capacity)
        self.size = 0

    def room(self, needed):
        """Room for needed more bytes, the Result grown at least twofold."""
        if self.size + needed > self.out.capacity:
            self.out.resize(max(self.size + needed, 2 * self.out.capacity))

    def write(self, address, size):
        self.room(size)
        ctypes.memmove(self.out.address + self.size, address, size)
        self.size += size

    def take(self):
        return self.out.take(self.size)


def _guess(source, offset):
    """Room to try a restore in first: restored text takes about twice its
    squeezed size; a guess short of it costs a second decode of the member."""
    return 4 * (source.size - offset) + 4096


class _Stream:
    """A squeezed stream in memory, member by member, restored in place on
    the caller's thread (vorn_restore_into) or through a descriptor on
    several (vorn_restore_fd_threads)."""

    def __init__(self, source, threads):
        self.source = source
        self.threads = thread_count(threads)
        self.fd = None
        if self.threads != 1 and source.size >= THREADED_RESTORE:
            # The threaded restore reads positionally: an unnamed file in memory.
            self.fd = os.memfd_create("vorn-restore", os.MFD_CLOEXEC)
            with memoryview((ctypes.c_char * source.size).from_address(source.address)) as view:
                done = 0
                while done < source.size:
                    done += os.write(self.fd, view[done:done + (1 << 24)])

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def member(self, offset, into):
        """(status, vorn_member) of the member at offset, its bytes added to into."""
        info = _library.MemberInfo()
        if self.fd is not None:
            os.lseek(self.fd, offset, os.SEEK_SET)
            with Sink(into.write, raw=True) as sink:
                status = lib.vorn_restore_fd_threads(self.fd, sink.pointer, None, ctypes.byref(info), self.threads)
            return status, info
        while True:
            size = ctypes.c_size_t(0)
            status = lib.vorn_restore_into(self.source.at(offset), self.source.size - offset,
                                           ctypes.c_void_p(into.out.address + into.size),
                                           into.out.capacity - into.size, ctypes.byref(size), ctypes.byref(info))
            if status != _library.OUTPUT_TOO_SMALL:
                if status == _library.OK:
                    into.size += size.value
                return status, info
            into.room(size.value + _guess(self.source, offset + info.squeezed_size))

    def walk(self, start_member, added):
        """Every member in order: start_member(offset) gives the _Filled for
        the member at offset, added(info) is told of each one restored."""
        offset = 0
        number = 0
        source = self.source
        while offset < source.size or not number:
            if number and only_padding(source, offset):
                break
            number += 1
            status, info = self.member(offset, start_member(offset))
            if status == _library.NOT_SQUEEZED:
                if number > 1:
                    warnings.warn("trailing garbage ignored after member %d, at byte %d" % (number - 1, offset),
                                  TrailingDataWarning, stacklevel=3)
                    break
                raise NotSqueezedError("not a squeezed file (no 76 FF magic at its start)")
            if status == _library.DAMAGED:
                _restore_member(source, offset, number)  # raises, in the words of the damage
            if status != _library.OK:
                raise_for(status, "member %d" % number)
            added(info)
            offset += info.squeezed_size


def restore(data: BytesLike, *, threads: int = 1) -> List[Member]:
    """Every member of a squeezed stream, in order, as a list of vorn.Member.

    NUL and 0x1A padding after the last member is ignored; other bytes
    there are ignored with a vorn.TrailingDataWarning, as unvorn warns
    "trailing garbage ignored". A damaged member raises DamagedError, data
    that is no squeezed stream NotSqueezedError. `threads` restores a large
    member on that many threads, 0 on every CPU.
    """
    members = []
    current = []

    def start_member(offset):
        current.append(_Filled(_guess(source, offset)))
        return current[-1]

    def added(info):
        stamp = _stamp.from_words(info.stamp.date, info.stamp.time) if info.has_stamp else None
        members.append(Member(shown_name(info.name), info.name, current.pop().take(), stamp, info.checksum))

    with Buffer(data) as source:
        stream = _Stream(source, threads)
        try:
            stream.walk(start_member, added)
        finally:
            stream.close()
            for left in current:
                left.out.close()
    return members


def decompress(data: BytesLike, *, threads: int = 1) -> bytes:
    """Every member's bytes of a squeezed stream, one after another, as
    gzip.decompress gives a multi-member file's; the checks, padding and
    trailing data are vorn.restore's."""
    with Buffer(data) as source:
        into = _Filled(_guess(source, 0))
        stream = _Stream(source, threads)
        try:
            stream.walk(lambda offset: into, lambda info: None)
            return into.take()
        finally:
            stream.close()
            into.out.close()


def compress(data: BytesLike, name: Name, stamp: StampLike = None, *, threads: int = 1) -> bytes:
    """The squeezed file of data under the stored name, as vorn.squeeze;
    stamp is a datetime or seconds since the epoch (as os.stat gives),
    None storing no time."""
    return squeeze(data, name, stamp, threads=threads)


def _restore_member(source, offset, number):
    """Raises the damage of the member at offset, in words (a second,
    slower restore that keeps what it restored)."""
    pieces = []
    info = _library.MemberInfo()
    with Sink(pieces.append) as sink:
        status = lib.vorn_restore(source.at(offset), source.size - offset, sink.pointer, None, ctypes.byref(info))
    restored = b"".join(pieces)
    raw = info.name
    if status == _library.DAMAGED:
        label = "member %d" % number
        if info.squeezed_size or raw:
            label += " (%s)" % shown_name(raw)
        raise DamagedError("%s: %s" % (label, damage_reason(source, offset, info, restored)))
    raise_for(status, "member %d" % number)
