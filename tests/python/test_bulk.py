"""vorn.bulk: whole trees squeezed and restored on local processes and on a
LocalCluster of two worker processes, and its command line."""
import contextlib
import ctypes
import datetime
import fcntl
import os
import random
import signal
import socket
import stat
import subprocess
import sys
import threading
import time

import pytest

import vorn
import vorn.bulk
from conftest import files_under, make_file, vorn_bytes
from vorn.bulk import _files, _record, _target, restore_tree, squeeze_tree
from vorn.bulk.__main__ import main as bulk_main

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


def squeezed_with_words(data, name, date, time_word):
    """A squeezed file whose trailer holds these stamp words, sound or not."""
    lib = vorn._library.lib
    out = ctypes.create_string_buffer(lib.vorn_squeeze_bound(len(data), len(name)))
    size = ctypes.c_size_t()
    stamp = vorn._library.Stamp(date, time_word)
    assert lib.vorn_squeeze(data, len(data), name, ctypes.byref(stamp), out, len(out), ctypes.byref(size)) == 0
    return out.raw[:size.value]


def faulty_trailers():
    """{source: (stored name, member)} whose trailers earn unvorn's warning,
    and the warning's words."""
    whole = squeezed(b"a trailer to spoil", "SPOILT.TXT")
    return {
        "NOTRAIL.SQ": ("NOTRAIL.TXT", squeezed(b"no trailer", "NOTRAIL.TXT")[:-8], "missing stamp trailer"),
        "SPOILT.SQ": ("SPOILT.TXT", whole[:-1] + bytes([whole[-1] ^ 1]), "damaged stamp trailer"),
        "MONTH13.SQ": ("MONTH13.TXT", squeezed_with_words(b"month 13", b"MONTH13.TXT", 0x0BA1, 0x6000),
                       "invalid date in the stamp trailer"),
    }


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
    make_file(root, "NOSTAMP.SQ", squeezed(b"no time", "NOSTAMP.TXT", None))  # zero words: no time stored
    expected["NOSTAMP.TXT"] = b"no time"
    for source, (name, member, _) in faulty_trailers().items():
        make_file(root, source, member)
        expected[name] = vorn.restore(member)[0].data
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
    # unvorn's warnings for faulty trailers, none for zero words (NOSTAMP.SQ)
    assert sorted((os.path.relpath(p, src), w) for p, w in report.warnings) == sorted(
        [(source, "%s: %s; time not set" % (name, why)) for source, (name, _, why) in faulty_trailers().items()]
        + [("TRAIL.SQ", "trailing garbage after the last squeezed file")])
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


def temporaries_and_records(root):
    return [p for p in files_under(root) if os.path.basename(p).startswith((".vorn-", ".unvorn-"))] + [
        d for d in os.listdir(root) if d.startswith(".vorn-run-")]


# Two members that store one name: in two files (two batches, two workers) or in one stream.
SAME_NAME_SOURCES = {
    "two files": {"ONE.SQ": [b"first\n"], "TWO.SQ": [b"second\n"]},
    "one stream": {"BOTH.SQ": [b"first\n", b"second\n"]},
}


@pytest.mark.parametrize("force", [False, True], ids=["no-force", "force"])
@pytest.mark.parametrize("layout", SAME_NAME_SOURCES, ids=list(SAME_NAME_SOURCES))
def test_a_run_never_replaces_a_file_it_restored(tmp_path, run_on, layout, force):
    src, dst = tmp_path / "src", tmp_path / "dst"
    members = {}
    for name, datas in SAME_NAME_SOURCES[layout].items():
        make_file(src, name, b"".join(squeezed(d, "X.TXT") for d in datas))
        members[name] = datas
    report = restore_tree(src, dst, force=force, **run_on)

    assert (report.restored, len(report.failures)) == (1, 1)
    [(loser, reason)] = report.failures
    assert reason == "X.TXT: was already written by this run; not replaced"
    on_disk = (dst / "X.TXT").read_bytes()
    if layout == "one stream":
        assert on_disk == b"first\n"
    else:  # whichever batch came first wins; the other is the failure
        assert on_disk == members[[n for n in members if str(src / n) != loser][0]][0]
    assert report.bytes == len(on_disk)
    assert temporaries_and_records(dst) == []


def test_a_file_put_in_place_by_another_batch_during_the_check_is_the_run_s(tmp_path):
    """Another batch claims and puts X.TXT in place just after this batch has
    looked X.TXT up in the run's record: still the run's file, not a stranger's."""
    record = _record.Record.create(str(tmp_path))
    run = _files.Run("restore", str(tmp_path), False, frozenset(), record)
    other, this = _target.Target(run), _target.Target(run)
    looked_up = record.owner

    def then_the_other_batch_commits(relative, name):
        found = looked_up(relative, name)
        if not os.path.exists(tmp_path / name):
            pending = _target.Pending(other.folder(relative), ".unvorn-", record.run_id)
            pending.write(b"first\n")
            other.commit(pending, relative, name, 0o644, None, "other-0")
        return found

    record.owner = then_the_other_batch_commits
    folder = this.folder("")
    pending = None
    try:
        with pytest.raises(_target.Refused, match="^%s$" % _target.WRITTEN):
            this.check(folder, "", "X.TXT", os.stat(tmp_path), "this-0")
            pending = _target.Pending(folder, ".unvorn-", record.run_id)
            pending.write(b"second\n")
            this.commit(pending, "", "X.TXT", 0o644, None, "this-0")
    finally:
        if pending is not None:
            pending.discard()
        other.close()
        this.close()
        record.remove()
    assert files_under(tmp_path) == {"X.TXT": b"first\n"}


BIG_NOISE = random.Random(29).randbytes(300_000)  # more than the small disk holds


@pytest.mark.parametrize("workers", [1, 2])
@pytest.mark.parametrize("kind", ["squeeze", "restore"])
def test_a_full_disk_fails_the_file_that_does_not_fit_and_no_other(tmp_path, small_disk, kind, workers):
    src = tmp_path / "src"
    small = {"A%d.TXT" % i: b"small %d\n" % i for i in range(6)}
    if kind == "squeeze":
        make_file(src, "BIG.BIN", BIG_NOISE)
        for name, data in small.items():
            make_file(src, name, data)
        report = squeeze_tree(src, small_disk, workers=workers, progress=False)
        done, written = report.squeezed, {n.replace(".TXT", ".TQT") for n in small}
    else:
        make_file(src, "BIG.SQ", squeezed(BIG_NOISE, "BIG.BIN"))
        for name, data in small.items():
            make_file(src, name.replace(".TXT", ".SQ"), squeezed(data, name))
        report = restore_tree(src, small_disk, workers=workers, progress=False)
        done, written = report.restored, set(small)

    label = "" if kind == "squeeze" else "BIG.BIN: "
    assert report.failures == [(str(src / ("BIG.BIN" if kind == "squeeze" else "BIG.SQ")),
                                label + "No space left on device")]
    assert (done, set(files_under(small_disk))) == (len(small), written)


def test_a_file_cut_short_while_it_is_restored_fails_alone(tmp_path, monkeypatch, capsys):
    src, dst = tmp_path / "src", tmp_path / "dst"
    big = make_file(src, "BIG.SQ", squeezed(random.Random(3).randbytes(3_000_000), "BIG.BIN"))
    make_file(src, "A.SQ", squeezed(b"a\n", "A.TXT"))
    make_file(src, "Z.SQ", squeezed(b"z\n", "Z.TXT"))
    write = _target.Pending.write

    def cut_short(pending, data):  # another program truncates BIG.SQ while it is read
        if len(data) > 1000 and os.path.getsize(big) > 1000:
            os.truncate(big, 1000)
        write(pending, data)

    monkeypatch.setattr(_target.Pending, "write", cut_short)
    assert bulk_main(["restore", str(src), str(dst), "--workers", "1"]) == 1
    out, err = capsys.readouterr()
    assert err == "vorn.bulk: %s: BIG.BIN: changed while being read\n" % big
    assert out == "vorn.bulk: restored 2 files (4 bytes written), 0 skipped, 1 failed\n"
    assert files_under(dst) == {"A.TXT": b"a\n", "Z.TXT": b"z\n"}


class CuttingPending(_target.Pending):
    """Hands the library a pipe instead of the file: the first squeezed bytes
    through it cut the input short, between the squeeze's two readings."""

    victim = None

    def __init__(self, folder, prefix, run_id):
        super().__init__(folder, prefix, run_id)
        if CuttingPending.victim is None:
            return
        read_end, write_end = os.pipe()
        self.file, self.fd = self.fd, write_end
        self.pump = threading.Thread(target=self._pump, args=(read_end, CuttingPending.victim))
        CuttingPending.victim = None
        self.pump.start()

    def _pump(self, read_end, victim):
        first = True
        while piece := os.read(read_end, 1 << 16):
            if first:
                os.truncate(victim, 100)
                first = False
            os.write(self.file, piece)
        os.close(read_end)

    def discard(self):
        if hasattr(self, "pump"):
            os.close(self.fd)
            self.fd = self.file
            self.pump.join()
        super().discard()


def test_a_file_cut_short_while_it_is_squeezed_fails_alone(tmp_path, monkeypatch):
    src, dst = tmp_path / "src", tmp_path / "dst"
    CuttingPending.victim = make_file(src, "BIG.BIN", random.Random(4).randbytes(2_000_000))
    make_file(src, "Z.TXT", b"z\n")
    monkeypatch.setattr(_files, "Pending", CuttingPending)
    report = squeeze_tree(src, dst, workers=1, progress=False)
    assert report.failures == [(str(src / "BIG.BIN"), "changed while being squeezed")]
    assert (report.squeezed, list(files_under(dst))) == (1, ["Z.TQT"])


@contextlib.contextmanager
def leased(paths):
    """Holds a write lease on each file: a process that opens one waits
    there (up to the kernel's lease-break-time, 45 s by default) until the
    lease is given up. Answers the files' inodes."""
    previous = signal.signal(signal.SIGIO, signal.SIG_IGN)  # the lease holder's notice
    fds = [os.open(p, os.O_RDONLY) for p in paths]
    try:
        for fd in fds:
            fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
        yield {os.fstat(fd).st_ino for fd in fds}
    finally:
        for fd in fds:
            fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
            os.close(fd)
        signal.signal(signal.SIGIO, previous)


def wait_until_opening(inodes, process):
    """Until a process waits on the lease of each inode (/proc/locks says BREAKING)."""
    for _ in range(3000):
        breaking = set()
        with open("/proc/locks") as locks:
            for line in locks:
                fields = line.split()
                if "BREAKING" in fields:
                    breaking.add(int(fields[fields.index("BREAKING") + 3].rsplit(":", 1)[1]))
        if inodes <= breaking:
            return
        assert process.poll() is None, process.communicate()
        time.sleep(0.01)
    raise AssertionError("the workers never reached the leased files")


# (command, workers, files in the tree, the files each worker is held at):
# forty files go out in batches of 5 (2 workers) or of 3 (4 workers), and
# each worker's first batch waits at its second or third file.
INTERRUPTED_RUNS = [("squeeze", 2, 40, [2, 7]), ("restore", 4, 40, [1, 4, 7, 10])]


@pytest.mark.parametrize("command,workers,count,held", INTERRUPTED_RUNS, ids=[r[0] for r in INTERRUPTED_RUNS])
def test_ctrl_c_stops_the_run_at_once_and_says_what_was_written(tmp_path, command, workers, count, held):
    src, dst = tmp_path / "src", tmp_path / "dst"
    paths = []
    for i in range(count):
        data = b"file %d\n" % i * 50
        if command == "squeeze":
            paths.append(make_file(src, "F%02d.TXT" % i, data))
        else:
            paths.append(make_file(src, "F%02d.SQ" % i, squeezed(data, "F%02d.TXT" % i)))
    size = -(-count // (workers * 4))
    first = [i for b in range(workers) for i in range(b * size, held[b])]  # before each held file
    with leased([paths[i] for i in held]) as inodes:
        run = subprocess.Popen([sys.executable, "-m", "vorn.bulk", command, str(src), str(dst), "--workers",
                                str(workers)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
        wait_until_opening(inodes, run)
        os.killpg(run.pid, signal.SIGINT)  # as Ctrl-C sends it, to every process of the run
        # Without the stop the workers would wait for the leases, 45 s.
        out, err = run.communicate(timeout=30)
    written = files_under(dst)
    names = {"F%02d.%s" % (i, "TQT" if command == "squeeze" else "TXT") for i in first}
    assert (run.returncode, err, set(written)) == (130, "vorn.bulk: interrupted\n", names)
    done = "squeezed" if command == "squeeze" else "restored"
    assert out == "vorn.bulk: %s %d files (%d bytes written), 0 skipped, 0 failed\n" % (
        done, len(names), sum(map(len, written.values())))


@pytest.mark.parametrize("exception", [KeyboardInterrupt, RuntimeError])
def test_an_exception_in_the_writer_stops_the_library_call_and_is_raised(tmp_path, monkeypatch, exception):
    src, dst = tmp_path / "src", tmp_path / "dst"
    make_file(src, "BIG.SQ", squeezed(random.Random(5).randbytes(3_000_000), "BIG.BIN"))
    make_file(src, "Z.SQ", squeezed(b"z\n", "Z.TXT"))
    pieces = []

    def fail(pending, data):
        pieces.append(len(data))
        raise exception("in the writer")

    monkeypatch.setattr(_target.Pending, "write", fail)
    if exception is KeyboardInterrupt:
        with pytest.raises(vorn.bulk.Interrupted) as caught:
            restore_tree(src, dst, workers=1, progress=False)
        report = caught.value.report
        assert (report.restored, report.failures) == (0, [])
    else:
        report = restore_tree(src, dst, workers=1, progress=False)
        assert report.failures == [(str(src / "BIG.SQ"), "RuntimeError: in the writer"),
                                   (str(src / "Z.SQ"), "RuntimeError: in the writer")]
    assert len(pieces) == (1 if exception is KeyboardInterrupt else 2)  # the library stopped at once
    assert os.listdir(dst) == []  # no temporary, no record


def numbered_sources(src, count):
    """F00.SQ... restoring F00.TXT...; answers {restored name: source path}."""
    return {"F%02d.TXT" % i: make_file(src, "F%02d.SQ" % i, squeezed(b"file %d\n" % i * 40, "F%02d.TXT" % i))
            for i in range(count)}


def die_at_third_write(marker):
    """Makes this process kill itself while it writes its third file (run in
    a worker: before a local pool forks, or by a cluster's client.run)."""
    import os
    import signal

    from vorn.bulk import _target

    write, written = _target.Pending.write, []

    def dying_write(pending, data):
        written.append(len(data))
        if len(written) == 3 and os.getpid() != marker[1]:
            open(os.path.join(marker[0], str(os.getpid())), "w").close()
            os.kill(os.getpid(), signal.SIGKILL)
        write(pending, data)

    _target.Pending.write = dying_write


def test_a_batch_ended_by_a_lost_worker_counts_what_it_put_in_place(tmp_path, monkeypatch):
    src, dst, marker = tmp_path / "src", tmp_path / "dst", tmp_path / "killed"
    marker.mkdir()
    sources = numbered_sources(src, 20)
    monkeypatch.setattr(_target.Pending, "write", _target.Pending.write)  # undone after the test
    die_at_third_write((str(marker), os.getpid()))
    report = restore_tree(src, dst, workers=2, progress=False)

    assert os.listdir(marker)  # a worker was lost while it wrote a file
    on_disk = files_under(dst)  # no temporary of the lost worker either
    assert (report.restored, report.bytes) == (len(on_disk), sum(map(len, on_disk.values())))
    assert {p for p, _ in report.failures} == {str(p) for n, p in sources.items() if n not in on_disk}
    assert all(r.startswith("BrokenProcessPool: ") for _, r in report.failures)


def test_a_killed_cluster_worker_s_batch_runs_again_and_counts_once(tmp_path, own_cluster):
    src, dst, marker = tmp_path / "src", tmp_path / "dst", tmp_path / "killed"
    marker.mkdir()
    sources = numbered_sources(src, 40)
    own_cluster.run(die_at_third_write, (str(marker), None))
    report = restore_tree(src, dst, client=own_cluster, progress=False)

    assert os.listdir(marker)  # a worker was killed while it wrote a file
    assert (report.restored, report.failures) == (len(sources), [])
    assert files_under(dst) == {n: b"file %d\n" % i * 40 for i, n in enumerate(sources)}


def odd_entries(src, outside):
    """Links of each kind, a FIFO, a socket and (where allowed) a device under
    src; answers {name: the reason it is skipped}."""
    make_file(outside, "SECRET.TXT", squeezed(b"outside src", "SECRET.TXT"))
    os.symlink(outside, src / "folder-link")
    os.symlink(outside / "SECRET.TXT", src / "file-link")
    os.symlink(src / "nowhere", src / "dangling")
    os.symlink(src / "loop", src / "loop")
    os.mkfifo(src / "fifo")
    listening = socket.socket(socket.AF_UNIX)
    listening.bind(str(src / "sock"))
    listening.close()
    skipped = dict.fromkeys(["folder-link", "file-link", "dangling", "loop"], "symbolic link")
    skipped.update(dict.fromkeys(["fifo", "sock"], "not a regular file"))
    try:
        os.mknod(src / "null", 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        skipped["null"] = "not a regular file"
    except PermissionError:
        pass
    return skipped


@pytest.mark.parametrize("kind", ["squeeze", "restore"])
def test_links_and_other_entries_are_skipped_with_the_reason_never_followed(tmp_path, kind):
    src, dst, outside = tmp_path / "src", tmp_path / "dst", tmp_path / "outside"
    make_file(src, "REAL.DAT", squeezed(b"inside", "REAL.TXT"))
    skipped = odd_entries(src, outside)
    work = squeeze_tree if kind == "squeeze" else restore_tree
    report = work(src, dst, workers=1, progress=False)

    assert report.skipped == sorted((str(src / n), r) for n, r in skipped.items())
    assert report.failures == []
    assert list(files_under(dst)) == ["REAL.DQT" if kind == "squeeze" else "REAL.TXT"]


# Stored names that a terminal would take as commands, and how they are shown.
HOSTILE_NAMES = {
    "TITLE.SQ": (b"\x1b]0;owned\x07.TXT", "?]0;owned?.TXT"),
    "CSI.SQ": (b"A\xc2\x9b2J.TXT", "A?2J.TXT"),  # C1 in UTF-8
    "DEL.SQ": (b"DEL\x7f.TXT", "DEL?.TXT"),
}


def test_shown_names_print_control_characters_as_question_marks(tmp_path):
    src, dst = tmp_path / "src", tmp_path / "dst"
    for source, (stored, _) in HOSTILE_NAMES.items():
        make_file(src, source, squeezed(b"x", stored))
    make_file(src, "\x1b[2J.SQ", squeezed(b"x", "X.TXT") + b"junk")  # a hostile file name of its own
    done = bulk_command("restore", src, dst, "--workers", "1")

    failures = ["vorn.bulk: %s: %s: control bytes in the stored name" % (src / s, shown)
                for s, (_, shown) in sorted(HOSTILE_NAMES.items())]
    assert done.stderr.splitlines() == [
        "vorn.bulk: %s: warning: trailing garbage after the last squeezed file" % (src / "?[2J.SQ")] + failures
    assert (done.stdout, done.returncode) == ("vorn.bulk: restored 1 file (1 bytes written), 0 skipped, 3 failed\n", 1)
    report = restore_tree(src, tmp_path / "again", workers=1, progress=False)
    assert [r for _, r in report.failures] == [
        "%s: control bytes in the stored name" % shown for _, (_, shown) in sorted(HOSTILE_NAMES.items())]


@pytest.mark.parametrize("count", [3, 5])
def test_a_reason_that_many_files_share_is_one_line_with_the_count(tmp_path, count):
    src, dst = tmp_path / "src", tmp_path / "dst"
    sources = numbered_sources(src, count)
    assert bulk_command("restore", src, dst, "-q").returncode == 0
    done = bulk_command("restore", src, dst)
    if count <= 3:  # few: each on its line
        expected = ["vorn.bulk: %s: %s: already exists" % (p, n) for n, p in sorted(sources.items())]
    else:
        expected = ["vorn.bulk: %d files already exist in %s; use -f to replace them" % (count, dst)]
    assert (done.returncode, done.stderr.splitlines()) == (1, expected)


@pytest.fixture
def worker_without_vorn(tmp_path):
    """A client of a scheduler whose one worker runs where vorn cannot be imported."""
    distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")
    cluster = distributed.LocalCluster(n_workers=0, host="127.0.0.1", dashboard_address=None)
    client = distributed.Client(cluster)
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VORN_LIBRARY")}
    # Where the package is installed for this interpreter (python3-vorn),
    # no worker can lack it.
    if subprocess.run([sys.executable, "-c", "import vorn"], cwd=tmp_path, env=environment,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        pytest.skip("vorn is installed for %s, so no worker can lack it" % sys.executable)
    worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
                               "--nthreads", "1", "--no-nanny", "--no-dashboard"], cwd=tmp_path, env=environment,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        client.wait_for_workers(1, timeout=60)
        yield client
    finally:
        worker.terminate()
        worker.wait()
        client.close()
        cluster.close()


def test_workers_without_the_package_fail_the_run_once_with_the_reason(tmp_path, worker_without_vorn):
    numbered_sources(tmp_path / "src", 5)
    why = "the workers cannot import vorn: ModuleNotFoundError: No module named 'vorn'"
    with pytest.raises(ImportError, match="^%s$" % why):
        restore_tree(tmp_path / "src", tmp_path / "dst", client=worker_without_vorn, progress=False)
    done = bulk_command("restore", tmp_path / "src", tmp_path / "dst", "--scheduler",
                        worker_without_vorn.scheduler.address)
    assert (done.returncode, done.stdout, done.stderr) == (1, "", "vorn.bulk: %s\n" % why)
    assert os.listdir(tmp_path / "dst") == []


# Entries left under dst by earlier runs, and whether a run leaves them in place.
LEFTOVERS = [
    (".unvorn-0123abcd-89abcdef", False),  # a temporary of a run killed earlier
    ("sub/.vorn-0123abcd-89abcdef", False),
    (".vorn-run-0123abcd/t-0", False),  # the record of a run killed earlier
    (".unvorn-0123456789ab", True),  # unvorn's own naming: not ours
    (".unvorn-0123abcd-89abcdeg", True),
    ("other/.unvorn-0123abcd-89abcdef", True),  # a folder that the run does not write
]


def test_a_run_removes_its_own_kind_of_temporaries_from_before_it_and_no_other(tmp_path):
    src, dst = tmp_path / "src", tmp_path / "dst"
    make_file(src, "A.SQ", squeezed(b"a", "A.TXT"))
    make_file(src, "sub/B.SQ", squeezed(b"b", "B.TXT"))
    for name, _ in LEFTOVERS:
        make_file(dst, name, b"left", WHEN)
    os.utime(dst / ".vorn-run-0123abcd", (0, 0))
    report = restore_tree(src, dst, workers=1, progress=False)
    assert report.restored == 2
    assert sorted(files_under(dst)) == sorted(["A.TXT", "sub/B.TXT"] + [n for n, kept in LEFTOVERS if kept])
