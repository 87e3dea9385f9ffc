r"""vorn: squeezed files (the format of vorn, type and unvorn) over libvorn.

    import vorn
    packed = vorn.squeeze(b"hello\n", "HELLO.TXT")
    [member] = vorn.restore(packed)      # member.name, member.data, member.stamp

vorn.bulk squeezes and restores whole trees, on local processes or on a
Dask cluster.
"""
from vorn import _library
from vorn._core import Member, restore, squeeze
from vorn._errors import DamagedError, Error, InputChangedError, NotSqueezedError, TrailingDataWarning

__version__ = _library.lib.vorn_version().decode("ascii")

__all__ = ["__version__", "squeeze", "restore", "Member", "Error", "NotSqueezedError", "DamagedError",
           "InputChangedError", "TrailingDataWarning"]
