"""Names in a tree's squeeze and restore, by the rules of vorn and unvorn,
and names as the run shows them."""
import os
import re

from vorn._core import MAX_NAME_BYTES, shown_name

# C0, DEL and C1 (and C1 bytes that are no UTF-8, as os.fsdecode keeps them):
# a terminal would take them as commands, so a shown name has ? instead.
_CONTROL = re.compile("[\x00-\x1f\x7f-\x9f\udc80-\udc9f]")


def shown(text):
    """Text safe to print: control characters as ?, as unvorn shows names."""
    return _CONTROL.sub("?", text)


def squeezed_name(name):
    """(output name, None) for a file's name as vorn names its squeezed file,
    or (None, reason) with vorn's reason when vorn refuses it.

    vorn works on the name's bytes, the host name as it is: the second byte
    of the extension becomes Q: REPORT.TXT gives REPORT.TQT, PROG.C PROG.CQ,
    README README.QQQ; the name's own case stays.
    """
    stored = os.fsencode(name)
    if len(stored) > MAX_NAME_BYTES:
        return None, "ignored (name too long)"
    dot = stored.find(b".")
    if dot < 0:
        out = stored + b".QQQ"
    elif dot + 1 == len(stored):
        out = stored[:dot] + b".QQQ"
    elif dot + 2 == len(stored):
        out = stored + b"Q"
    elif stored[dot + 2:dot + 3] in (b"Q", b"q"):
        return None, "ignored ( already squeezed?)"
    else:
        out = stored[:dot + 2] + b"Q" + stored[dot + 3:]
    return os.fsdecode(out), None


def restore_name(stored):
    """(host name, None) of a stored name as unvorn takes it, or (None, reason).

    Only the last part is used: the text after the last / or \\ and after a
    drive prefix such as C:, in UTF-8 as it stands, else read as code page
    437. An empty name, . and .. and a name with a control character are
    refused.
    """
    cut = max(stored.rfind(b"/"), stored.rfind(b"\\"))
    name = stored[cut + 1:]
    if len(name) >= 2 and name[1:2] == b":" and chr(name[0]).isascii() and chr(name[0]).isalpha():
        name = name[2:]
    if not name:
        return None, "no file name stored"
    if name in (b".", b".."):
        return None, "stored name is no file name"
    text = shown_name(name)
    if _CONTROL.search(text):
        return None, "control bytes in the stored name"
    return text, None
