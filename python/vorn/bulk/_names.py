"""Names in a tree's squeeze and restore, and names as the run shows them:
the library's calls of the rules of vorn and unvorn (vorn_squeezed_name,
vorn_restore_name and vorn_name_refusal, vorn_shown_name, vorn_shown_text),
so a run names and shows each file as the programs do."""
import os

from vorn import _library
from vorn._core import MAX_NAME_BYTES

lib = _library.lib


def shown(text):
    """Text safe to print: control characters (C0, DEL, C1) as ?, as the
    programs show names. A str's bytes are its bytes on this host
    (os.fsencode); a code point without such bytes (a lone surrogate) goes
    through as UTF-8 would carry it."""
    try:
        raw, errors = text.encode("utf-8", "surrogateescape"), "surrogateescape"
    except UnicodeEncodeError:
        raw, errors = text.encode("utf-8", "surrogatepass"), "surrogatepass"
    return _library.sized_text(lib.vorn_shown_text, raw, len(raw)).decode("utf-8", errors)


def shown_stored(stored):
    """A stored name as unvorn's messages show it: as UTF-8 (code page 437
    where it is not UTF-8), control characters as ?."""
    return _library.sized_text(lib.vorn_shown_name, stored, len(stored)).decode("utf-8", "surrogateescape")


def squeezed_name(name):
    """(output name, None) for a file's name as vorn names its squeezed file,
    or (None, reason) with vorn's reason when vorn refuses it.

    vorn works on the name's bytes, the host name as it is: REPORT.TXT gives
    REPORT.TQT, PROG.C PROG.CQ, README README.QQQ; the name's own case stays.
    """
    stored = os.fsencode(name)
    if len(stored) > MAX_NAME_BYTES:
        return None, "ignored (name too long)"
    out = _library.sized_text(lib.vorn_squeezed_name, stored)
    if not out:
        return None, "ignored ( already squeezed?)"
    return os.fsdecode(out), None


def restore_name(stored):
    """(host name, None) of a stored name as unvorn takes it, or (None, reason)
    in unvorn's words: only its last part, in UTF-8 (code page 437 where it
    is not UTF-8); an empty name, . and .. and a name with a control
    character are refused."""
    name = _library.sized_text(lib.vorn_restore_name, stored, len(stored))
    if not name:
        refusal = lib.vorn_name_refusal(stored, len(stored))
        return None, (refusal or b"no file name stored").decode("ascii", "replace")
    return name.decode("utf-8", "surrogateescape"), None
