"""squeeze and restore over libvorn, and the pieces that vorn.bulk shares.

Every call hands the caller's buffer to the library as it is (no copy for
bytes and writable buffers); ctypes lets go of the GIL for each call, so
threads squeeze and restore at once.
"""
import ctypes
import dataclasses
import datetime
import mmap
from typing import Optional

from vorn import _library, _stamp
from vorn._errors import DamagedError, NotSqueezedError, raise_for

lib = _library.lib

# A stored name holds 1 to this many bytes.
MAX_NAME_BYTES = _library.NAME_SIZE // 2 - 1
# What may follow the last member of a stream: DOS's padding of a last sector.
PADDING = b"\0\x1a"
# Output buffers above this size are mapped rather than allocated.
LARGE_OUTPUT = 1 << 20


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


class Buffer:
    """A bytes-like object's address and size, valid while this lives."""

    def __init__(self, data):
        if isinstance(data, str):
            raise TypeError("data must be a bytes-like object, not str")
        if isinstance(data, bytes):
            self._hold = data
            self.size = len(data)
            self.address = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value or 0
            return
        view = memoryview(data)  # TypeError for what is no buffer
        if not view.c_contiguous:
            view = memoryview(view.tobytes())
        view = view.cast("B")
        self.size = view.nbytes
        if view.readonly:
            self._hold = view.tobytes()
            self.address = ctypes.cast(ctypes.c_char_p(self._hold), ctypes.c_void_p).value or 0
        else:
            self._hold = (ctypes.c_char * self.size).from_buffer(view)
            self.address = ctypes.addressof(self._hold)

    def at(self, offset):
        return ctypes.c_void_p(self.address + offset)


def stored_name(name):
    """The bytes that a name is stored as; ValueError or TypeError for an unusable one."""
    if isinstance(name, str):
        try:
            raw = name.encode("cp437")
        except UnicodeEncodeError as e:
            raise ValueError("name %r: %r is not in code page 437" % (name, name[e.start])) from None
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
    """The library's stamp for a datetime, or None for None."""
    if stamp is None:
        return None
    date, time = _stamp.to_words(stamp)
    return _library.Stamp(date, time)


def shown_name(raw):
    """A stored name as a host shows it: valid UTF-8 as it is, else code page 437."""
    out = ctypes.create_string_buffer(3 * len(raw) + 1)
    size = lib.vorn_name_to_utf8(raw, out, len(out))
    return out.raw[:size].decode("utf-8", "surrogateescape")


def squeeze(data, name, stamp=None):
    """The squeezed file of `data` under the stored name `name`, as `vorn` writes it.

    `name` is a str (stored in code page 437) or bytes (stored as given);
    `stamp` a naive datetime (kept in DOS's two-second steps, 1980 to 2107)
    or None (zero words, as vorn stores for a file whose time it cannot read).
    """
    source = Buffer(data)
    raw = stored_name(name)
    words = stamp_struct(stamp)
    capacity = lib.vorn_squeeze_bound(source.size, len(raw))
    # The bound is four times the input: a large one is mapped, not zeroed,
    # so only the pages written cost anything.
    out = mmap.mmap(-1, capacity) if capacity > LARGE_OUTPUT else bytearray(capacity)
    try:
        target = (ctypes.c_char * capacity).from_buffer(out)
        size = ctypes.c_size_t(0)
        status = lib.vorn_squeeze(source.at(0), source.size, raw, ctypes.byref(words) if words else None,
                                  target, capacity, ctypes.byref(size))
        del target
        if status != _library.OK:
            raise_for(status, "squeeze")
        with memoryview(out) as view:
            return bytes(view[:size.value])
    finally:
        if isinstance(out, mmap.mmap):
            out.close()


class Collector:
    """A sink that keeps the restored pieces."""

    def __init__(self):
        self.pieces = []
        self.failed = None
        self.sink = _library.SINK(self._take)

    def _take(self, context, bytes_, size):
        try:
            self.pieces.append(ctypes.string_at(bytes_, size))
            return 0
        except BaseException as e:  # an exception cannot cross the library
            self.failed = e
            return 1

    def data(self):
        return b"".join(self.pieces)


def only_padding(source, offset):
    rest = ctypes.string_at(source.at(offset), source.size - offset)
    return not rest.strip(PADDING)


def damage_reason(source, offset, info, restored):
    """What is wrong with the damaged member at offset."""
    if info.squeezed_size:  # the code stream ended well: the sum is wrong
        return "checksum mismatch: stored 0x%04x, restored 0x%04x" % (info.checksum, sum(restored) & 0xFFFF)
    header = _library.MemberInfo()
    if lib.vorn_inspect(source.at(offset), source.size - offset, ctypes.byref(header)) != _library.OK:
        return "damaged header (cut short, a name too long or a bad decode tree)"
    return "damaged code stream (cut short or not a code of its tree)"


def restore(data):
    """Every member of a squeezed stream, in order, as a list of vorn.Member.

    NUL and 0x1A padding after the last member is ignored; any other
    trailing bytes raise NotSqueezedError. A damaged member raises
    DamagedError, data that is no squeezed stream NotSqueezedError.
    """
    source = Buffer(data)
    members = []
    offset = 0
    while offset < source.size or not members:
        if members and only_padding(source, offset):
            break
        collector = Collector()
        info = _library.MemberInfo()
        status = lib.vorn_restore(source.at(offset), source.size - offset, collector.sink, None,
                                  ctypes.byref(info))
        if collector.failed is not None:
            raise collector.failed
        if status == _library.NOT_SQUEEZED:
            if members:
                raise NotSqueezedError("trailing garbage after member %d, at byte %d" % (len(members), offset))
            raise NotSqueezedError("not a squeezed file (no 76 FF magic at its start)")
        raw = info.name
        if status == _library.DAMAGED:
            label = "member %d" % (len(members) + 1)
            if info.squeezed_size or raw:
                label += " (%s)" % shown_name(raw)
            raise DamagedError("%s: %s" % (label, damage_reason(source, offset, info, collector.data())))
        if status != _library.OK:
            raise_for(status, "member %d" % (len(members) + 1))
        stamp = _stamp.from_words(info.stamp.date, info.stamp.time) if info.has_stamp else None
        members.append(Member(shown_name(raw), raw, collector.data(), stamp, info.checksum))
        offset += info.squeezed_size
    return members

