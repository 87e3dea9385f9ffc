"""Names in a tree's squeeze and restore, by the rules of vorn and unvorn."""
from vorn._core import MAX_NAME_BYTES


def squeezed_name(name):
    """(output name, None) for a file's name as vorn names its squeezed file,
    or (None, reason) with vorn's reason when vorn refuses it.

    The second letter of the extension becomes Q: REPORT.TXT gives
    REPORT.TQT, PROG.C PROG.CQ, README README.QQQ; the name's own case stays.
    """
    try:
        stored = name.encode("cp437")
    except UnicodeEncodeError:
        return None, "ignored (no code page 437 form of the name)"
    if len(stored) > MAX_NAME_BYTES:
        return None, "ignored (name too long)"
    dot = name.find(".")
    if dot < 0:
        return name + ".QQQ", None
    if dot + 1 == len(name):
        return name[:dot] + ".QQQ", None
    if dot + 2 == len(name):
        return name + "Q", None
    if name[dot + 2] in "Qq":
        return None, "ignored ( already squeezed?)"
    return name[:dot + 2] + "Q" + name[dot + 3:], None


def _is_control(byte):
    return byte < 0x20 or byte == 0x7F


def restore_name(stored):
    """(name part, None) of a stored name as unvorn takes it, or (None, reason).

    Only the last part is used: the text after the last / or \\ and after a
    drive prefix such as C:. An empty name, . and .. and a name with a
    control byte are refused.
    """
    cut = max(stored.rfind(b"/"), stored.rfind(b"\\"))
    name = stored[cut + 1:]
    if len(name) >= 2 and name[1:2] == b":" and chr(name[0]).isascii() and chr(name[0]).isalpha():
        name = name[2:]
    if not name:
        return None, "no file name stored"
    if name in (b".", b".."):
        return None, "stored name is no file name"
    if any(_is_control(b) for b in name):
        return None, "control bytes in the stored name"
    return name, None
