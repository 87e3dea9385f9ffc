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
from typing import Optional

from vorn import _library, _stamp
from vorn._buffers import Buffer, Output
from vorn._errors import DamagedError, NotSqueezedError, TrailingDataWarning, raise_for
from vorn._sink import Sink

lib = _library.lib

# A stored name holds 1 to this many bytes.
MAX_NAME_BYTES = _library.NAME_SIZE // 2 - 1
# What may follow the last member of a stream: DOS's padding of a last sector.
PADDING = b"\0\x1a"
# How much of the bytes after a member is looked at at once for padding.
PADDING_PIECE = 1 << 16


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

    `name` is a str, stored as vorn stores that file name on this host (its
    bytes there, UTF-8 as a rule), or bytes, stored as given; `stamp` a
    naive datetime (kept in DOS's two-second steps, 1980 to 2107) or None
    (zero words: no time stored, as vorn does for a file whose time it
    cannot read).
    """
    raw = stored_name(name)
    words = stamp_struct(stamp)
    with Buffer(data) as source:
        # The bound is four times the input; of a large one only the pages
        # written cost memory.
        capacity = lib.vorn_squeeze_bound(source.size, len(raw))
        with Output(capacity) as out:
            size = ctypes.c_size_t(0)
            status = lib.vorn_squeeze(source.at(0), source.size, raw, ctypes.byref(words) if words else None,
                                      out.address, capacity, ctypes.byref(size))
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


def restore(data):
    """Every member of a squeezed stream, in order, as a list of vorn.Member.

    NUL and 0x1A padding after the last member is ignored; other bytes
    there are ignored with a vorn.TrailingDataWarning, as unvorn warns
    "trailing garbage ignored". A damaged member raises DamagedError, data
    that is no squeezed stream NotSqueezedError.
    """
    with Buffer(data) as source:
        members = []
        offset = 0
        while offset < source.size or not members:
            if members and only_padding(source, offset):
                break
            found = _restore_member(source, offset, len(members) + 1)
            if found is None:
                warnings.warn("trailing garbage ignored after member %d, at byte %d" % (len(members), offset),
                              TrailingDataWarning, stacklevel=2)
                break
            members.append(found[0])
            offset += found[1]
        return members


def _restore_member(source, offset, number):
    """(member, bytes it took) of the member at offset; None where no member begins after the first."""
    pieces = []
    info = _library.MemberInfo()
    with Sink(pieces.append) as sink:
        status = lib.vorn_restore(source.at(offset), source.size - offset, sink.pointer, None, ctypes.byref(info))
    restored = b"".join(pieces)
    if status == _library.NOT_SQUEEZED:
        if number > 1:
            return None
        raise NotSqueezedError("not a squeezed file (no 76 FF magic at its start)")
    raw = info.name
    if status == _library.DAMAGED:
        label = "member %d" % number
        if info.squeezed_size or raw:
            label += " (%s)" % shown_name(raw)
        raise DamagedError("%s: %s" % (label, damage_reason(source, offset, info, restored)))
    if status != _library.OK:
        raise_for(status, "member %d" % number)
    stamp = _stamp.from_words(info.stamp.date, info.stamp.time) if info.has_stamp else None
    return Member(shown_name(raw), raw, restored, stamp, info.checksum), info.squeezed_size
