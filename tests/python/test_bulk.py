"""vorn.bulk: whole trees squeezed and restored on local processes and on a
LocalCluster of two worker processes, and its command line."""
import datetime
import os
import subprocess
import sys

import pytest

import vorn
from conftest import files_under, make_file, vorn_bytes
from vorn.bulk import restore_tree, squeeze_tree

WHEN = datetime.datetime(1994, 7, 2, 13, 45, 58)
NOISE = bytes((i * 7919 + i // 3) % 251 for i in range(6000))

# (path under src, bytes) squeezed and restored plainly, and what vorn names each.
PLAIN_FILES = {
    "hello.txt": (b"hello\nhello\n", "hello.tQt"),
    "NOISE.BIN": (NOISE, "NOISE.BQN"),
    "sub/README": (b"read me\r\n" * 30, "sub/README.QQQ"),
    "sub/deep/PROG.C": (b"int main(void) { return 0; }\n", "sub/deep/PROG.CQ"),
    "price€.txt": (b"12 euro\n", "price€.tQt"),  # stored as the host name's bytes, as vorn stores it
}
LONG_NAME = "L" * 124 + ".txt"
# Files that vorn refuses, with its reason.
REFUSED_FILES = {
    "sub/" + LONG_NAME: "ignored (name too long)",
}
# Files that vorn leaves alone as squeezed already: skipped, not failed.
SQUEEZED_LOOKING = {
    "dump.sql": "ignored ( already squeezed?)",
}


@pytest.fixture(params=["local", "cluster"])
def run_on(request):
    """Keyword arguments that run the work on 2 local processes or on the cluster."""
    if request.param == "local":
        return {"workers": 2, "progress": False}
    return {"client": request.getfixturevalue("cluster_client"), "progress": False}


def plain_tree(root):
    for path, (data, _) in PLAIN_FILES.items():
        make_file(root, path, data, WHEN)
    for path in [*REFUSED_FILES, *SQUEEZED_LOOKING]:
        make_file(root, path, b"refused", WHEN)


def test_squeeze_tree_writes_vorns_files(tmp_path, run_on):
    src, dst = tmp_path / "src", tmp_path / "dst"
    plain_tree(src)
    report = squeeze_tree(src, dst, **run_on)

    expected = {}
    for path, (data, squeezed) in PLAIN_FILES.items():
        expected[squeezed] = vorn_bytes(src / os.path.dirname(path), os.path.basename(path))
    assert files_under(dst) == expected  # nothing else, no temporary file left
    assert (report.squeezed, report.bytes) == (len(expected), sum(map(len, expected.values())))
    assert report.failures == sorted((str(src / p), r) for p, r in REFUSED_FILES.items())
    assert report.skipped == sorted((str(src / p), r) for p, r in SQUEEZED_LOOKING.items())
    for squeezed in expected:
        assert os.stat(dst / squeezed).st_mtime == os.stat(src / "hello.txt").st_mtime

    again = squeeze_tree(src, dst, **run_on)
    assert again.squeezed == 0
    assert sorted(r for _, r in again.failures) == sorted(["already exists"] * len(expected)
                                                          + list(REFUSED_FILES.values()))
    forced = squeeze_tree(src, dst, force=True, **run_on)
    assert (forced.squeezed, len(forced.failures)) == (len(expected), len(REFUSED_FILES))


def squeezed(data, name, stamp=WHEN):
    return vorn.squeeze(data, name, stamp)


def restore_source(root):
    """A tree of squeezed files and the odd ones; answers {restored path: bytes}."""
    expected = {}
    for path, (data, name) in PLAIN_FILES.items():
        make_file(root, name, squeezed(data, os.fsencode(os.path.basename(path))))
        expected[path] = data
    make_file(root, "archive.dat", squeezed(b"known by its magic", "DATA.BIN"))
    expected["DATA.BIN"] = b"known by its magic"
    make_file(root, "BOTH.SQ", squeezed(b"a\n", "A.TXT") + squeezed(b"b\n", "B.TXT") + b"\x1a" * 7)
    expected.update({"A.TXT": b"a\n", "B.TXT": b"b\n"})
    make_file(root, "sub/ESCAPE.SQ", squeezed(b"stays inside", b"../../ESCAPE.TXT"))
    expected["sub/ESCAPE.TXT"] = b"stays inside"
    make_file(root, "sub/DOS.SQ", squeezed(b"drive and folder cut", b"C:\\DOS\\X.TXT"))
    expected["sub/X.TXT"] = b"drive and folder cut"
    make_file(root, "CAF.SQ", squeezed(b"cafe", b"CAF\x90.TXT"))
    expected["CAFÉ.TXT"] = b"cafe"
    make_file(root, "TRAIL.SQ", squeezed(b"then garbage", "TRAIL.TXT") + b"garbage")
    expected["TRAIL.TXT"] = b"then garbage"
    make_file(root, "NOSTAMP.SQ", squeezed(b"no time", "NOSTAMP.TXT", None))
    expected["NOSTAMP.TXT"] = b"no time"
    bad = bytearray(squeezed(b"damaged\n" * 50, "DAMAGED.TXT"))
    bad[2] ^= 0xFF  # the stored checksum
    make_file(root, "DAMAGED.TQT", bytes(bad))
    make_file(root, "sub/CUT.SQ", squeezed(NOISE, "CUT.BIN")[:-40])
    make_file(root, "DOTS.SQ", squeezed(b"x", b".."))
    make_file(root, "plain.txt", b"not squeezed at all\n")
    return expected


def test_restore_tree_restores_checks_and_keeps_names_inside(tmp_path, run_on):
    src, dst = tmp_path / "src", tmp_path / "dst"
    expected = restore_source(src)
    report = restore_tree(src, dst, **run_on)

    assert files_under(dst) == expected  # nothing partial, nothing outside, no temporary file
    assert not os.path.exists(tmp_path / "ESCAPE.TXT")
    assert (report.restored, report.bytes) == (len(expected), sum(map(len, expected.values())))
    assert report.skipped == [(str(src / "plain.txt"), "not squeezed")]
    failures = {os.path.relpath(p, src): r for p, r in report.failures}
    assert failures.keys() == {"DAMAGED.TQT", "sub/CUT.SQ", "DOTS.SQ"}
    assert failures["DAMAGED.TQT"].startswith("DAMAGED.TXT: checksum mismatch: stored 0x")
    assert failures["sub/CUT.SQ"] == "CUT.BIN: damaged code stream (cut short or not a code of its tree)"
    assert failures["DOTS.SQ"] == "..: stored name is no file name"
    assert sorted((os.path.relpath(p, src), w) for p, w in report.warnings) == [
        ("NOSTAMP.SQ", "NOSTAMP.TXT: missing or damaged stamp trailer; time not set"),
        ("TRAIL.SQ", "trailing garbage after the last squeezed file")]
    stamp = os.stat(dst / "hello.txt").st_mtime
    assert datetime.datetime.fromtimestamp(stamp) == WHEN

    again = restore_tree(src, dst, **run_on)
    assert again.restored == 0
    assert [r for _, r in again.failures].count("hello.txt: already exists") == 1
    assert restore_tree(src, dst, force=True, **run_on).restored == len(expected)


def test_restore_never_follows_a_link_in_dst(tmp_path):
    src, dst, outside = tmp_path / "src", tmp_path / "dst", tmp_path / "outside"
    make_file(src, "sub/A.SQ", squeezed(b"a", "A.TXT"))
    make_file(src, "B.SQ", squeezed(b"b", "B.TXT"))
    outside.mkdir()
    dst.mkdir()
    os.symlink(outside, dst / "sub")
    os.symlink(outside / "B.TXT", dst / "B.TXT")
    os.symlink(dst, tmp_path / "dst-link")  # the target folder itself may be a link
    report = restore_tree(src, tmp_path / "dst-link", workers=1, progress=False, force=True)
    assert report.failures == [(str(src / "sub/A.SQ"),
                                "A.TXT: sub: a link or file stands where a folder belongs; not followed")]
    assert os.listdir(outside) == []
    assert (dst / "B.TXT").read_bytes() == b"b" and not (dst / "B.TXT").is_symlink()


def test_restore_in_place_never_replaces_the_file_read(tmp_path):
    make_file(tmp_path, "SAME.TXT", squeezed(b"x", "SAME.TXT"))
    report = restore_tree(tmp_path, tmp_path, workers=1, progress=False, force=True)
    assert report.failures == [(str(tmp_path / "SAME.TXT"), "SAME.TXT: is the file being read; not replaced")]


def bulk_command(*args):
    return subprocess.run([sys.executable, "-m", "vorn.bulk", *map(str, args)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def test_command_line_reports_and_sets_the_status(tmp_path):
    src = tmp_path / "src"
    plain_tree(src)
    done = bulk_command("squeeze", src, tmp_path / "sq", "--workers", "2")
    assert done.returncode == 1
    assert done.stdout == "vorn.bulk: squeezed 5 files (%d bytes written), 1 skipped, 1 failed\n" % sum(
        len(f.read_bytes()) for f in (tmp_path / "sq").rglob("*") if f.is_file())
    assert sorted(done.stderr.splitlines()) == sorted(
        "vorn.bulk: %s: %s" % (src / p, r) for p, r in REFUSED_FILES.items())

    done = bulk_command("restore", tmp_path / "sq", tmp_path / "back", "--workers", "2", "-q")
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert files_under(tmp_path / "back") == {p: d for p, (d, _) in PLAIN_FILES.items()}


def test_command_line_on_a_running_scheduler(tmp_path, cluster_client):
    make_file(tmp_path / "src", "ONE.TXT", b"one")
    done = bulk_command("squeeze", tmp_path / "src", tmp_path / "dst",
                        "--scheduler", cluster_client.scheduler.address)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == "vorn.bulk: squeezed 1 file (%d bytes written), 0 skipped, 0 failed\n" % len(
        (tmp_path / "dst" / "ONE.TQT").read_bytes())


def test_two_files_with_one_squeezed_name_squeeze_once(tmp_path):
    make_file(tmp_path / "src", "a.txt", b"first")
    make_file(tmp_path / "src", "a.tzt", b"second")
    report = squeeze_tree(tmp_path / "src", tmp_path / "dst", workers=1, progress=False, force=True)
    assert report.squeezed == 1
    assert report.failures == [(str(tmp_path / "src" / "a.tzt"), "a.tQt is also the squeezed name of %s"
                                % (tmp_path / "src" / "a.txt"))]
    assert vorn.restore((tmp_path / "dst" / "a.tQt").read_bytes())[0].data == b"first"
