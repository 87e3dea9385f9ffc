"""shutil.unpack_archive(path, folder, format="vorn"): unvorn's names and files."""
import datetime
import os
import shutil
import subprocess

import pytest

import vorn
from conftest import UNVORN, files_under

WHEN = datetime.datetime(2003, 3, 3, 3, 3, 2)


def unvorn_into(folder, squeezed):
    folder.mkdir()
    subprocess.run([UNVORN, "-C", str(folder), str(squeezed)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return files_under(folder)


@pytest.mark.parametrize("members", [
    [("A.TXT", b"one")],
    [("A.TXT", b"one"), ("dir\\B.TXT", b"two"), ("C:../up/C.TXT", b"")],  # only the last part is a name
    [("CAF\x90.TXT", b"cp437")],  # not UTF-8: read as code page 437
    [("A.TXT", b"one"), ("A.TXT", b"again")],  # the second may not replace the first
    [("\x01bad", b"refused"), ("ok", b"kept")],  # control bytes: refused, the rest restored
], ids=["one", "paths", "cp437", "twice", "control"])
def test_unpack_archive_restores_as_unvorn_does(tmp_path, members):
    squeezed = tmp_path / "S.TQT"
    squeezed.write_bytes(b"".join(vorn.squeeze(data, name.encode("latin-1"), WHEN) for name, data in members))
    expected = unvorn_into(tmp_path / "by-unvorn", squeezed)
    refused = len(members) - len(expected)
    if refused:
        with pytest.raises(vorn.Error, match=r"member \d \((A.TXT|\?bad)\): (was already written|control bytes)"):
            shutil.unpack_archive(squeezed, tmp_path / "by-python", format="vorn")
    else:
        shutil.unpack_archive(squeezed, tmp_path / "by-python", format="vorn")
    assert files_under(tmp_path / "by-python") == expected  # no temporary left either
    for name in expected:
        assert os.stat(tmp_path / "by-python" / name).st_mtime == os.stat(tmp_path / "by-unvorn" / name).st_mtime


def test_a_damaged_member_stops_the_unpack_and_leaves_no_part_of_it(tmp_path):
    good = vorn.squeeze(b"good", "G.TXT")
    bad = bytearray(vorn.squeeze(b"bad" * 100, "B.TXT"))
    bad[2] ^= 0x55
    (tmp_path / "S.TQT").write_bytes(good + bytes(bad))
    with pytest.raises(vorn.DamagedError, match="checksum mismatch"):
        shutil.unpack_archive(tmp_path / "S.TQT", tmp_path / "out", format="vorn")
    assert files_under(tmp_path / "out") == {"G.TXT": b"good"}
