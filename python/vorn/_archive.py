"""shutil.unpack_archive(path, folder, format="vorn"): every member of a
squeezed file restored into the folder under the name unvorn gives it.

The names are the library's (vorn_restore_name, vorn_name_refusal); a member
whose name unvorn refuses, or whose name an earlier member of the file took,
is not written, and the unpack raises vorn.Error naming each once the others
are in place. An existing file is replaced, as shutil's other formats do;
each file is written beside its place and renamed into it, with the stamp's
time, so none is left half written.
"""
import ctypes
import os
import shutil
import tempfile

from vorn import _library, _stamp
from vorn._errors import Error
from vorn._restorer import Restorer, address_of

lib = _library.lib

# Restored bytes are written out a piece of this size at a time.
ROOM = 1 << 20
# The squeezed file is read a piece of this size at a time.
PIECE = 1 << 20


def _host_name(raw):
    """(name, None) as unvorn restores the stored name, or (None, unvorn's refusal)."""
    name = _library.sized_text(lib.vorn_restore_name, raw, len(raw))
    if name:
        return os.fsencode(name.decode("utf-8", "surrogateescape")), None
    refusal = lib.vorn_name_refusal(raw, len(raw))
    return None, (refusal or b"stored name is no file name").decode("utf-8", "replace")


class _Member:
    """One member's output: a temporary in the folder, renamed into place at its end."""

    def __init__(self, folder, name):
        self.path = os.path.join(folder, name)
        fd, self.temporary = tempfile.mkstemp(dir=folder, prefix=b".vorn-")
        self.file = os.fdopen(fd, "wb")

    def commit(self, info):
        self.file.close()
        seconds = _stamp.time_of_words(info.stamp.date, info.stamp.time) if info.has_stamp else None
        if seconds is not None:
            os.utime(self.temporary, (seconds, seconds))
        os.replace(self.temporary, self.path)
        self.temporary = None

    def drop(self):
        self.file.close()
        if self.temporary is not None:
            os.unlink(self.temporary)
            self.temporary = None


def unpack(filename, extract_dir):
    """shutil's unpack function of the format "vorn"."""
    os.makedirs(extract_dir, exist_ok=True)
    restorer = Restorer()
    room = ctypes.create_string_buffer(ROOM)
    written = set()
    refused = []
    member = None
    number = 1
    try:
        with open(filename, "rb") as source:
            piece, at, ended = b"", 0, False
            while True:
                if at == len(piece) and not ended:
                    piece, at = source.read(PIECE), 0
                    ended = not piece
                status = restorer.step(address_of(piece) + at, len(piece) - at, ctypes.addressof(room), ROOM, ended)
                at += restorer.used
                if member is None and (restorer.made or status == _library.MEMBER_END):
                    member = _open_member(extract_dir, restorer.member().name, number, written, refused)
                if restorer.made and member:
                    member.file.write(memoryview(room)[:restorer.made])
                if status == _library.MEMBER_END:
                    if member:
                        member.commit(restorer.member())
                    member = None
                    number += 1
                elif status in (_library.END, _library.TRAILING_DATA):
                    break
                elif status != _library.OK:
                    raise restorer.failure(status, number)
    finally:
        if member:
            member.drop()
        restorer.close()
    if refused:
        raise Error("%s: %s" % (filename, "; ".join(refused)))


def _open_member(folder, raw, number, written, refused):
    """The output of a member, or False where its name is refused (noted in refused)."""
    name, refusal = _host_name(raw)
    if name is None:
        shown = _library.sized_text(lib.vorn_shown_name, raw, len(raw)).decode("utf-8", "replace")
        refused.append("member %d (%s): %s" % (number, shown, refusal))
        return False
    if name in written:
        refused.append("member %d (%s): was already written by this unpack" % (number, os.fsdecode(name)))
        return False
    written.add(name)
    return _Member(os.fsencode(folder), name)


def register():
    """Registers the format "vorn" with shutil.unpack_archive (once)."""
    if "vorn" not in dict((f[0], f) for f in shutil.get_unpack_formats()):
        shutil.register_unpack_format("vorn", [], unpack, description="squeezed file (vorn)")
