r"""vorn: squeezed files (the format of vorn, type and unvorn) over libvorn.

    import vorn
    packed = vorn.squeeze(b"hello\n", "HELLO.TXT")
    [member] = vorn.restore(packed)      # member.name, member.data, member.stamp

vorn.open gives a squeezed file as a file object (as gzip.open), vorn.compress
and vorn.decompress work on bytes, vorn.Decompressor on pieces of a stream.
vorn.bulk squeezes and restores whole trees, on local processes or on a
Dask cluster.
"""
from vorn import _archive, _filesystem, _library
from vorn._core import Member, compress, decompress, restore, squeeze
from vorn._errors import DamagedError, Error, InputChangedError, NotSqueezedError, TrailingDataWarning
from vorn._file import VornFile, open  # noqa: A004 -- vorn.open, as gzip.open
from vorn._restorer import Decompressor, MemberInfo

_filesystem.register_compression()
_archive.register()

__version__ = _library.lib.vorn_version().decode("ascii")

__all__ = ["__version__", "open", "VornFile", "compress", "decompress", "Decompressor", "squeeze", "restore",
           "Member", "MemberInfo", "Error", "NotSqueezedError", "DamagedError", "InputChangedError",
           "TrailingDataWarning"]
