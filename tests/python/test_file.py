"""vorn.open, vorn.VornFile, vorn.compress, vorn.decompress and vorn.Decompressor,
against the built programs' bytes."""
import datetime
import io
import os
import random
import subprocess
import sys
import time
import warnings

import pytest

import vorn
from vorn import _core, _file, _library
from conftest import UNVORN, make_file, vorn_bytes

WHEN = datetime.datetime(1994, 7, 2, 13, 45, 58)
TEXT = b"".join(b"line %d: the quick brown fox\n" % i for i in range(3000))
NOISE = random.Random(31).randbytes(300_000)
A = vorn.squeeze(b"first\nmember", "A.TXT", WHEN)
B = vorn.squeeze(b" goes on\nsecond\n", "B.TXT", WHEN)
C = vorn.squeeze(TEXT, "C.TXT", WHEN)
STREAM = A + B + C
RESTORED = b"first\nmember goes on\nsecond\n" + TEXT


def damaged(data, at, xor=0x55):
    out = bytearray(data)
    out[at] ^= xor
    return bytes(out)


class Trickle(io.RawIOBase):
    """A raw file that gives at most `step` bytes a read and cannot seek: a pipe's way."""

    def __init__(self, data, step):
        self._data = data
        self._at = 0
        self._step = step

    def readable(self):
        return True

    def readinto(self, buffer):
        piece = self._data[self._at:self._at + min(self._step, len(buffer))]
        buffer[:len(piece)] = piece
        self._at += len(piece)
        return len(piece)


def unvorn_c(folder, name):
    done = subprocess.run([UNVORN, "-c", name], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.returncode, done.stdout, done.stderr.decode()


# ---- reading ----

@pytest.mark.parametrize("kind", ["str", "bytes", "pathlib", "file object"])
def test_vorn_open_reads_what_vorn_squeezed(tmp_path, kind):
    make_file(tmp_path, "TEXT.TXT", TEXT, WHEN)
    squeezed = tmp_path / "TEXT.TQT"
    squeezed.write_bytes(vorn_bytes(tmp_path, "TEXT.TXT"))
    target = {"str": str(squeezed), "bytes": os.fsencode(squeezed), "pathlib": squeezed,
              "file object": open(squeezed, "rb")}[kind]
    with vorn.open(target) as f:
        assert isinstance(f, vorn.VornFile) and f.readable() and not f.writable()
        assert f.member is None
        assert f.read() == TEXT
        assert (f.member.name, f.member.stamp, f.member.restored_size) == ("TEXT.TXT", WHEN, len(TEXT))
    assert f.closed
    if kind == "file object":
        assert not target.closed  # the caller's file stays the caller's
        target.close()


@pytest.mark.parametrize("mode", ["r", "rt"])
def test_text_modes_read_lines(tmp_path, mode):
    (tmp_path / "T.TQT").write_bytes(vorn.squeeze("één\ntwee\r\ndrie".encode("utf-8"), "T.TXT"))
    with vorn.open(tmp_path / "T.TQT", mode, encoding="utf-8") as f:
        assert isinstance(f, io.TextIOWrapper)
        assert f.readlines() == ["één\n", "twee\n", "drie"]


@pytest.mark.parametrize("sizes", [[1], [7, 1, 4096], [65537], [len(RESTORED) + 5]], ids=str)
@pytest.mark.parametrize("step", [1, 13, 1 << 20])
def test_reads_of_any_size_give_the_members_bytes_in_order(sizes, step):
    with vorn.VornFile(Trickle(STREAM, step)) as f:
        got = []
        for i in range(len(RESTORED)):
            piece = f.read(sizes[i % len(sizes)])
            if not piece:
                break
            got.append(piece)
        assert b"".join(got) == RESTORED
        assert f.read() == b"" and f.read(5) == b""


def test_readinto_read1_and_peek():
    with vorn.VornFile(io.BytesIO(STREAM)) as f:
        assert f.peek().startswith(b"first")
        room = bytearray(9)
        assert f.readinto(room) == 9 and room == b"first\nmem"
        view = memoryview(bytearray(100))[10:17]
        assert f.readinto(view) == 7 and bytes(view) == b"ber goe"
        rest = bytearray()
        while True:
            piece = f.read1(1000)
            if not piece:
                break
            assert len(piece) <= 1000
            rest += piece
        assert bytes(rest) == RESTORED[16:]
        with pytest.raises(TypeError):
            f.readinto(b"read-only")


def test_readline_and_iteration_cross_the_members_joins():
    lines = RESTORED.splitlines(keepends=True)
    with vorn.VornFile(Trickle(STREAM, 5)) as f:
        assert f.readline() == b"first\n"
        assert f.readline() == b"member goes on\n"  # A's end, B's start
        assert f.readline(3) == b"sec"
        assert list(f) == [b"ond\n"] + lines[3:]
    with vorn.open(io.BytesIO(STREAM), "rt", newline="") as f:
        assert f.read() == RESTORED.decode()


def test_seeks_both_ways_and_from_the_end():
    raw = io.BytesIO(b"xx" + STREAM)
    raw.seek(2)  # the stream begins where the file object stands
    with vorn.VornFile(raw) as f:
        assert f.seekable()
        for target, whence, at in [(20, io.SEEK_SET, 20), (3, io.SEEK_SET, 3), (10, io.SEEK_CUR, 19),
                                   (-5, io.SEEK_END, len(RESTORED) - 5), (0, io.SEEK_SET, 0),
                                   (len(RESTORED) + 9, io.SEEK_SET, len(RESTORED))]:
            assert f.seek(target, whence) == at == f.tell()
            assert f.read(6) == RESTORED[at:at + 6]
        with pytest.raises(ValueError):
            f.seek(-1)


def test_a_stream_that_cannot_seek_goes_forward_only():
    with vorn.VornFile(Trickle(STREAM, 100)) as f:
        assert not f.seekable()
        assert f.seek(30) == 30 and f.read(4) == RESTORED[30:34]
        with pytest.raises(io.UnsupportedOperation):
            f.seek(0)


# Damage met while reading: the members before it read, then the reason in unvorn's words.
DAMAGED = [
    ("cut", C[:-14], len(RESTORED) - len(TEXT), r"C.TXT\): truncated code stream"),
    ("checksum", damaged(C, 2), len(RESTORED) - len(TEXT), r"C.TXT\): checksum mismatch: stored 0x\w{4}, restored"),
    ("tree", C[:10] + b"\x01\x02" + C[12:], len(RESTORED) - len(TEXT), "invalid decode tree size"),
    ("header cut", C[:8], len(RESTORED) - len(TEXT), "truncated header"),
]


@pytest.mark.parametrize("what,last,good,reason", DAMAGED, ids=[d[0] for d in DAMAGED])
def test_damage_raises_at_the_read_that_reaches_it_with_unvorns_reason(tmp_path, what, last, good, reason):
    (tmp_path / "X.TQT").write_bytes(A + B + last)
    status, _, said = unvorn_c(tmp_path, "X.TQT")
    assert status != 0
    with vorn.open(tmp_path / "X.TQT") as f:
        assert f.read(good) == RESTORED[:good]
        with pytest.raises(vorn.DamagedError, match=reason) as caught:
            f.read()
        assert said.rstrip("\n").endswith(str(caught.value).split(": ", 1)[1])
        with pytest.raises(vorn.DamagedError):
            f.read(1)  # it stays damaged


@pytest.mark.parametrize("data", [b"", b"plain text", b"\0\x1a"], ids=["empty", "text", "padding"])
def test_data_that_is_no_squeezed_file(data):
    with vorn.VornFile(io.BytesIO(data)) as f:
        with pytest.raises(vorn.NotSqueezedError):
            f.read()


@pytest.mark.parametrize("tail,warned", [
    (b"", False), (b"\0\0\x1a", False), (b"junk", True), (b"\0\x1ajunk", True), (b"\x76", True), (b"\x76x", True),
    (b"\0" + A, True),  # a member after padding is trailing data
], ids=["none", "padding", "junk", "padding-junk", "lone-magic", "magic-x", "member-after-padding"])
@pytest.mark.parametrize("step", [1, 1 << 20])
def test_trailing_data_warns_once_after_every_member_was_read(tail, warned, step):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with vorn.VornFile(Trickle(STREAM + tail, step)) as f:
            assert f.read() == RESTORED
            assert f.read() == b""
    found = [str(w.message) for w in caught if issubclass(w.category, vorn.TrailingDataWarning)]
    if not warned:
        assert found == []
        return
    # Where the last member ended, as vorn.restore says it.
    assert found == ["trailing garbage ignored after member 3, at byte %d" % len(STREAM)]
    with pytest.warns(vorn.TrailingDataWarning, match="^%s$" % found[0]):
        assert [m.name for m in vorn.restore(STREAM + tail)] == ["A.TXT", "B.TXT", "C.TXT"]


def test_a_closed_file_refuses_every_operation():
    f = vorn.VornFile(io.BytesIO(STREAM))
    f.close()
    f.close()
    assert f.closed
    for call in (f.read, f.readline, f.peek, lambda: f.seek(0), f.tell, f.readable, lambda: f.readinto(bytearray(1))):
        with pytest.raises(ValueError, match="closed file"):
            call()


def test_memory_stays_flat_over_a_1_gb_member(tmp_path):
    """A restore through the push restorer holds a piece, never the file (a bound, generously)."""
    block = b"".join(b"%07d %s|%s\n" % (i, b"=" * 90, b"ab" * 20) for i in range(7000))
    data = block * (1_000_000_000 // len(block))
    (tmp_path / "BIG.TQT").write_bytes(vorn.squeeze(data, "BIG.TXT", threads=0))
    size = len(data)
    del data
    script = ("import resource, vorn\n"
              "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
              "with vorn.open(%r) as f:\n"
              "    total = 0\n"
              "    while piece := f.read(1 << 20):\n"
              "        total += len(piece)\n"
              "print(total, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)\n" % str(tmp_path / "BIG.TQT"))
    done = subprocess.run([sys.executable, "-c", script], stdout=subprocess.PIPE, check=True, text=True)
    total, grown_kib = map(int, done.stdout.split())
    assert total == size
    assert grown_kib < 32 * 1024, "reading a %d MB member grew the process by %d KiB" % (size >> 20, grown_kib)


# ---- writing ----

@pytest.mark.parametrize("mode", ["wb", "xb", "wt", "xt"])
@pytest.mark.parametrize("data", [b"", b"short\n", TEXT, NOISE * 20], ids=["empty", "short", "text", "large"])
def test_vorn_open_writes_vorns_bytes(tmp_path, mode, data):
    make_file(tmp_path, "OUT.TXT", data, WHEN)
    expected = vorn_bytes(tmp_path, "OUT.TXT")
    os.unlink(tmp_path / "OUT.TXT")
    stamp = time.mktime(WHEN.timetuple())  # seconds, as os.stat().st_mtime gives them
    kwargs = {"encoding": "latin-1", "newline": ""} if mode.endswith("t") else {}
    with vorn.open(tmp_path / "OUT.TXT", mode, stamp=stamp, **kwargs) as f:
        f.write(data.decode("latin-1") if mode.endswith("t") else data)
    assert (tmp_path / "OUT.TXT").read_bytes() == expected
    assert sorted(os.listdir(tmp_path)) == ["OUT.TXT"]  # no temporary left
    status, restored, _ = unvorn_c(tmp_path, "OUT.TXT")
    assert (status, restored) == (0, data)


def test_writing_to_a_file_object_needs_a_name_and_takes_a_datetime():
    out = io.BytesIO()
    with pytest.raises(ValueError, match="stored name"):
        vorn.open(out, "wb")
    with vorn.open(out, "wb", name="R.TXT", stamp=WHEN) as f:
        f.writelines([b"one\n", memoryview(b"two\n")])
        f.flush()
    assert not out.closed
    assert out.getvalue() == vorn.squeeze(b"one\ntwo\n", "R.TXT", WHEN)


def test_the_default_stamp_is_now_and_the_default_name_the_paths_last_part(tmp_path):
    before = datetime.datetime.now().replace(microsecond=0) - datetime.timedelta(seconds=2)
    with vorn.open(str(tmp_path / "NOTES.TXT"), "wb") as f:
        f.write(b"x")
    [member] = vorn.restore((tmp_path / "NOTES.TXT").read_bytes())
    assert member.name == "NOTES.TXT"
    assert before <= member.stamp <= datetime.datetime.now()


def test_xb_refuses_an_existing_file_at_the_open(tmp_path):
    (tmp_path / "HERE.TXT").write_bytes(b"mine")
    for mode in ("xb", "xt"):
        with pytest.raises(FileExistsError):
            vorn.open(tmp_path / "HERE.TXT", mode)
    assert (tmp_path / "HERE.TXT").read_bytes() == b"mine"
    assert os.listdir(tmp_path) == ["HERE.TXT"]


class FailingLibrary:
    """The library, but the squeeze on close fails as a full disk does."""

    def __init__(self, lib):
        self._lib = lib

    def __getattr__(self, attr):
        if attr.startswith("vorn_squeeze"):
            return lambda *args: _library.IO_ERROR
        return getattr(self._lib, attr)


@pytest.mark.parametrize("mode", ["wb", "xb"])
@pytest.mark.parametrize("size", [10, _file.SPOOL_MEMORY + 10], ids=["in-memory", "spooled-to-disk"])
def test_a_failed_squeeze_on_close_raises_and_leaves_no_output(tmp_path, monkeypatch, mode, size):
    (tmp_path / "OLD.TXT").write_bytes(b"old")
    monkeypatch.setattr(_file, "lib", FailingLibrary(_file.lib))
    monkeypatch.setattr(_core, "lib", FailingLibrary(_core.lib))
    target = tmp_path / ("OLD.TXT" if mode == "wb" else "NEW.TXT")
    f = vorn.open(target, mode, name="N.TXT")
    f.write(b"z" * size)
    with pytest.raises(OSError):
        f.close()
    assert f.closed
    assert os.listdir(tmp_path) == ["OLD.TXT"]
    assert (tmp_path / "OLD.TXT").read_bytes() == b"old"  # an existing file is replaced only on success


@pytest.mark.parametrize("call,error", [
    (lambda p: vorn.open(p, "ab"), ValueError),
    (lambda p: vorn.open(p, "rb+"), ValueError),
    (lambda p: vorn.open(p, "w+"), ValueError),
    (lambda p: vorn.open(p, "rb", encoding="utf-8"), ValueError),
    (lambda p: vorn.open(p, "wb", name="A\0B"), ValueError),
    (lambda p: vorn.open(p, "wb", stamp=datetime.datetime(1970, 1, 1)), ValueError),
    (lambda p: vorn.open(p, "wb", stamp="today"), TypeError),
    (lambda p: vorn.open(12.5), TypeError),
    (lambda p: vorn.open(p / "missing.tqt"), FileNotFoundError),
    (lambda p: vorn.open(p / "no" / "folder.tqt", "wb"), FileNotFoundError),
], ids=["append", "update", "text-update", "encoding-binary", "nul-name", "1970", "str-stamp", "float-file",
        "missing", "missing-folder"])
def test_bad_arguments_fail_at_the_open_and_leave_nothing(tmp_path, call, error):
    with pytest.raises(error):
        call(tmp_path)
    assert os.listdir(tmp_path) == []


def test_writing_and_reading_refuse_each_other():
    with vorn.VornFile(io.BytesIO(STREAM)) as f:
        with pytest.raises(io.UnsupportedOperation):
            f.write(b"x")
    with vorn.open(io.BytesIO(), "wb", name="W") as f:
        with pytest.raises(io.UnsupportedOperation):
            f.read()


# ---- bytes: compress and decompress ----

def test_compress_gives_vorns_bytes_and_decompress_every_members(tmp_path):
    make_file(tmp_path, "C.TXT", TEXT, WHEN)
    assert vorn.compress(TEXT, "C.TXT", WHEN) == vorn_bytes(tmp_path, "C.TXT") == C
    assert vorn.compress(TEXT, "C.TXT", os.stat(tmp_path / "C.TXT").st_mtime) == C
    assert vorn.decompress(STREAM) == RESTORED
    assert vorn.decompress(bytearray(STREAM + b"\0\x1a")) == RESTORED
    assert vorn.decompress(vorn.compress(b"", "E")) == b""


def test_threads_change_nothing_but_the_time():
    large = (NOISE + TEXT) * 20  # above the 4 MiB where the threads share a squeeze
    squeezed = vorn.squeeze(large, "L.BIN", WHEN)
    for threads in (0, 2):
        assert vorn.compress(large, "L.BIN", WHEN, threads=threads) == squeezed
        assert vorn.decompress(squeezed + A, threads=threads) == large + b"first\nmember"
        assert [m.data for m in vorn.restore(squeezed, threads=threads)] == [large]
    for bad, error in ((-1, ValueError), (1.5, TypeError), (True, TypeError)):
        with pytest.raises(error):
            vorn.compress(b"x", "X", threads=bad)


@pytest.mark.parametrize("data,error,message", [
    (b"text", vorn.NotSqueezedError, "not a squeezed file"),
    (A + damaged(C, 2), vorn.DamagedError, r"member 2 \(C.TXT\): checksum mismatch"),
    (A + C[:-20], vorn.DamagedError, "member 2 .*damaged code stream"),
], ids=["not-squeezed", "checksum", "cut"])
def test_decompress_fails_as_restore_does(data, error, message):
    with pytest.raises(error, match=message):
        vorn.decompress(data)
    with pytest.raises(error, match=message):
        vorn.restore(data)


def test_decompress_warns_of_trailing_data():
    with pytest.warns(vorn.TrailingDataWarning, match="after member 3, at byte %d" % len(STREAM)):
        assert vorn.decompress(STREAM + b"junk") == RESTORED


def test_the_package_error_is_an_oserror():
    assert issubclass(vorn.Error, OSError)
    with pytest.raises(OSError):
        vorn.decompress(b"text")


# ---- Decompressor ----

@pytest.mark.parametrize("step", [1, 3, 1000, len(STREAM)])
def test_the_decompressor_restores_a_stream_given_in_pieces(step):
    d = vorn.Decompressor()
    assert (d.eof, d.member, d.needs_input) == (False, None, True)
    out = []
    for at in range(0, len(STREAM), step):
        out.append(d.decompress(STREAM[at:at + step]))
        assert d.needs_input
    assert b"".join(out) == RESTORED
    assert d.eof and d.unused_data == b""
    assert (d.member.name, d.member.stamp, d.member.restored_size) == ("C.TXT", WHEN, len(TEXT))
    assert d.decompress(b"\0\x1a") == b"" and d.eof


def test_eof_says_whether_all_given_so_far_is_whole_members():
    d = vorn.Decompressor()
    assert d.decompress(A[:-3]) and not d.eof
    d.decompress(A[-3:])
    assert d.eof and d.member.name == "A.TXT"
    d.decompress(B[:1])
    assert not d.eof  # a member has begun
    d.decompress(B[1:] + b"\0")
    assert d.eof and d.member.name == "B.TXT"


@pytest.mark.parametrize("pieces,unused", [
    ([b"junk"], b"junk"), ([b"\0\x1ajunk"], b"junk"), ([b"\x76x"], b"\x76x"),
    ([b"\x76", b"x"], b"\x76x"),  # a lone 76 ended a piece: it is held, then given back
    ([b"\x76"], None),  # it may begin a member yet
], ids=["junk", "after-padding", "magic-x", "magic-then-x", "lone-magic"])
def test_trailing_bytes_end_the_stream_as_unused_data(pieces, unused):
    d = vorn.Decompressor()
    got = d.decompress(A)
    for piece in pieces:
        got += d.decompress(piece)
    assert got == b"first\nmember"
    if unused is None:
        assert (d.eof, d.unused_data) == (False, b"")
        return
    assert (d.eof, d.unused_data) == (True, unused)
    with pytest.raises(EOFError):
        d.decompress(b"more")


def test_max_length_keeps_the_rest_for_the_next_call():
    d = vorn.Decompressor()
    out = d.decompress(STREAM, max_length=10)
    assert out == RESTORED[:10] and not d.needs_input and not d.eof
    while not d.needs_input:
        piece = d.decompress(b"", max_length=1000)
        assert len(piece) <= 1000
        out += piece
    assert out == RESTORED and d.eof


@pytest.mark.parametrize("data,error,message", [
    (b"text", vorn.NotSqueezedError, "not a squeezed file"),
    (A + damaged(C, 2), vorn.DamagedError, r"member 2 \(C.TXT\): checksum mismatch"),
], ids=["not-squeezed", "checksum"])
def test_the_decompressor_raises_at_the_damage(data, error, message):
    with pytest.raises(error, match=message):
        vorn.Decompressor().decompress(data)


class InterruptedStep:
    """The library, but once armed its next push step raises KeyboardInterrupt after it returned, as Ctrl-C then does."""

    def __init__(self, lib):
        self._lib = lib
        self.armed = False

    def __getattr__(self, attr):
        function = getattr(self._lib, attr)
        if attr != "vorn_restorer_step":
            return function

        def step(*args):
            status = function(*args)
            if self.armed:
                self.armed = False
                raise KeyboardInterrupt
            return status

        return step


def test_an_interrupted_read_is_raised_and_no_byte_is_guessed_after_it(monkeypatch):
    from vorn import _restorer

    library = InterruptedStep(_restorer.lib)
    monkeypatch.setattr(_restorer, "lib", library)
    with vorn.VornFile(io.BytesIO(STREAM)) as f:
        assert f.read(20) == RESTORED[:20]
        library.armed = True
        with pytest.raises(KeyboardInterrupt):
            f.read()
        for call in (f.read, f.readline, lambda: f.seek(5, io.SEEK_CUR)):
            with pytest.raises(OSError, match="seek"):
                call()
        assert f.seek(3) == 3 and f.read() == RESTORED[3:]  # reads again from the start
    d = vorn.Decompressor()
    assert RESTORED.startswith(d.decompress(STREAM[:50]))
    library.armed = True
    with pytest.raises(KeyboardInterrupt):
        d.decompress(STREAM[50:])
    with pytest.raises(OSError, match="new Decompressor"):
        d.decompress(b"")
