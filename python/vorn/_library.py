"""libvorn.so.1 through ctypes: where it is found and the calls' prototypes.

The library is looked for, in this order: the file that VORN_LIBRARY names
(a build tree, the tests); the library of this package's own install prefix
(the package lives in PREFIX/lib/python3*/dist-packages/vorn, so PREFIX is
four folders up); the system's loader.
"""
import ctypes
import os
import sysconfig

SONAME = "libvorn.so.1"

# The vorn_status values of vorn.h.
OK = 0
NOT_SQUEEZED = 1
DAMAGED = 2
OUTPUT_TOO_SMALL = 3
BAD_ARGUMENT = 4
NO_MEMORY = 5
IO_ERROR = 6
TRAILING_DATA = 7  # every member was restored; bytes that are no member follow
INPUT_CHANGED = 8  # the input's size or bytes changed between the squeeze's passes
MEMBER_END = 9  # a push restorer's step ended a member, checked
END = 10  # a push restorer's input ended after a member or its padding

# Longest stored name plus its NUL, as vorn_member holds it.
NAME_SIZE = 256

# C's time_t of the glibc ABIs the package is built for (a long).
TIME_T = ctypes.c_long


class Stamp(ctypes.Structure):
    _fields_ = [("date", ctypes.c_uint16), ("time", ctypes.c_uint16)]


class MemberInfo(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char * NAME_SIZE),
        ("checksum", ctypes.c_uint16),
        ("has_stamp", ctypes.c_int),
        ("stamp", Stamp),
        ("squeezed_size", ctypes.c_size_t),
        ("restored_size", ctypes.c_uint64),
    ]


SINK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
MEMBER_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(MemberInfo))


def _prefix_candidates():
    """The library's possible places in this package's install prefix."""
    package = os.path.dirname(os.path.abspath(__file__))
    prefix = os.path.normpath(os.path.join(package, os.pardir, os.pardir, os.pardir, os.pardir))
    dirs = []
    try:
        from vorn import _installed  # written by cmake --install

        dirs.append(_installed.LIBDIR)
    except ImportError:
        pass
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        dirs.append(os.path.join("lib", multiarch))
    dirs += ["lib64", "lib"]
    return [os.path.join(prefix, d, SONAME) for d in dirs]


def _load():
    named = os.environ.get("VORN_LIBRARY")
    if named:
        return ctypes.CDLL(named, use_errno=True)
    for path in _prefix_candidates():
        if os.path.isfile(path):
            return ctypes.CDLL(path, use_errno=True)
    try:
        return ctypes.CDLL(SONAME, use_errno=True)
    except OSError as e:
        raise ImportError(
            "vorn: %s not found beside this package nor by the system's loader "
            "(set VORN_LIBRARY to its path): %s" % (SONAME, e)
        ) from None


lib = _load()

_P = ctypes.c_void_p
_SIZE = ctypes.c_size_t
_INT = ctypes.c_int
_STAMP = ctypes.POINTER(Stamp)
_MEMBER = ctypes.POINTER(MemberInfo)
_PROTOTYPES = {
    "vorn_version": (ctypes.c_char_p, []),
    "vorn_status_text": (ctypes.c_char_p, [_INT]),
    "vorn_squeeze_bound": (_SIZE, [_SIZE, _SIZE]),
    "vorn_squeeze": (_INT, [_P, _SIZE, ctypes.c_char_p, _STAMP, _P, _SIZE, ctypes.POINTER(_SIZE)]),
    "vorn_squeeze_fd": (_INT, [_INT, _INT, ctypes.c_char_p, _STAMP]),
    "vorn_squeeze_threads": (_INT, [_P, _SIZE, ctypes.c_char_p, _STAMP, _P, _SIZE, ctypes.POINTER(_SIZE),
                                    ctypes.c_uint]),
    "vorn_squeeze_fd_threads": (_INT, [_INT, _INT, ctypes.c_char_p, _STAMP, ctypes.c_uint]),
    "vorn_inspect": (_INT, [_P, _SIZE, _MEMBER]),
    "vorn_restore": (_INT, [_P, _SIZE, SINK, _P, _MEMBER]),
    "vorn_restore_fd": (_INT, [_INT, SINK, _P, _MEMBER]),
    "vorn_restore_fd_threads": (_INT, [_INT, SINK, _P, _MEMBER, ctypes.c_uint]),
    "vorn_restore_stream_fd": (_INT, [_INT, MEMBER_CALLBACK, SINK, _P, ctypes.POINTER(_SIZE)]),
    "vorn_name_to_utf8": (_SIZE, [ctypes.c_char_p, ctypes.c_char_p, _SIZE]),
    "vorn_stamp_from_time": (_INT, [TIME_T, _STAMP]),
    "vorn_stamp_to_time": (_INT, [_STAMP, ctypes.POINTER(TIME_T)]),
    "vorn_squeezed_name": (_SIZE, [ctypes.c_char_p, ctypes.c_char_p, _SIZE]),
    "vorn_restore_name": (_SIZE, [ctypes.c_char_p, _SIZE, ctypes.c_char_p, _SIZE]),
    "vorn_name_refusal": (ctypes.c_char_p, [ctypes.c_char_p, _SIZE]),
    "vorn_shown_name": (_SIZE, [ctypes.c_char_p, _SIZE, ctypes.c_char_p, _SIZE]),
    "vorn_shown_text": (_SIZE, [ctypes.c_char_p, _SIZE, ctypes.c_char_p, _SIZE]),
    "vorn_restore_into": (_INT, [_P, _SIZE, _P, _SIZE, ctypes.POINTER(_SIZE), _MEMBER]),
    "vorn_restorer_new": (_P, []),
    "vorn_restorer_free": (None, [_P]),
    "vorn_restorer_reset": (None, [_P]),
    "vorn_restorer_step": (_INT, [_P, _P, _SIZE, ctypes.POINTER(_SIZE), _P, _SIZE, ctypes.POINTER(_SIZE), _INT]),
    "vorn_restorer_member": (_MEMBER, [_P]),
    "vorn_restorer_reason": (ctypes.c_char_p, [_P]),
}
for _name, (_result, _args) in _PROTOTYPES.items():
    _function = getattr(lib, _name)
    _function.restype = _result
    _function.argtypes = _args


def sized_text(function, *args):
    """The bytes a call of the library's name convention gives (its length
    asked first, then the text and its NUL written into room for both); b""
    where it gives none."""
    size = function(*args, None, 0)
    if size == 0:
        return b""
    out = ctypes.create_string_buffer(size + 1)
    if function(*args, out, size + 1) != size:
        return b""
    return out.raw[:size]


def status_text(status):
    return lib.vorn_status_text(status).decode("ascii", "replace")
