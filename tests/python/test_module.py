"""vorn.squeeze and vorn.restore: the program's bytes, streams, names, errors, threads."""
import array
import concurrent.futures
import contextlib
import datetime
import mmap
import os
import random
import signal
import struct
import subprocess
import sys
import textwrap
import threading

import pytest

import vorn
from vorn import _core, _errors, _library, _sink
from conftest import UNVORN, VORN, make_file, vorn_bytes

NOON_1985 = datetime.datetime(1985, 1, 1, 12, 0, 0)
NOISE = random.Random(23).randbytes(100_000)

# Inputs that reach each path of the pre-coder and the code.
ROUND_TRIPS = [
    ("EMPTY.TXT", b"", NOON_1985),
    ("ONE.TXT", b"A", NOON_1985),
    ("RUN.TXT", b"A" * 300, datetime.datetime(1980, 1, 1, 0, 0, 0)),
    ("MARK.BIN", b"\x90\x90\x90x\x90", datetime.datetime(2107, 12, 31, 23, 59, 58)),
    ("MIXED.TXT", b"one\ntwo\r\nzzzzzzzzzz\x90\x90\x1a end", datetime.datetime(2001, 9, 9, 1, 46, 40)),
    ("NOISE.BIN", NOISE, datetime.datetime(2026, 2, 28, 23, 0, 2)),
    ("lower.c", b"int main(void) { return 0; }\n" * 50, NOON_1985),
]


@pytest.mark.parametrize("name,data,when", ROUND_TRIPS, ids=[r[0] for r in ROUND_TRIPS])
def test_squeeze_gives_the_programs_bytes_and_restores(tmp_path, name, data, when):
    make_file(tmp_path, name, data, when)
    squeezed = vorn.squeeze(data, name, when)
    assert squeezed == vorn_bytes(tmp_path, name)
    [member] = vorn.restore(squeezed)
    assert (member.name, member.raw_name, member.data, member.stamp) == (name, name.encode(), data, when)
    assert member.checksum == sum(data) & 0xFFFF


def test_odd_seconds_go_down_to_dos_two_second_step(tmp_path):
    odd = datetime.datetime(1999, 12, 31, 23, 59, 59, 999999)
    make_file(tmp_path, "ODD.TXT", b"odd", odd)
    squeezed = vorn.squeeze(b"odd", "ODD.TXT", odd)
    assert squeezed == vorn_bytes(tmp_path, "ODD.TXT")
    assert vorn.restore(squeezed)[0].stamp == datetime.datetime(1999, 12, 31, 23, 59, 58)


def test_no_stamp_stores_zero_words_and_restores_none():
    squeezed = vorn.squeeze(b"x", "X")
    assert squeezed[-8:] == bytes.fromhex("77ff0000000077ff")
    assert vorn.restore(squeezed)[0].stamp is None


def trailer(date, time):
    return struct.pack("<4H", 0xFF77, date, time, (0xFF77 + date + time) & 0xFFFF)


@pytest.mark.parametrize("date,time", [(0, 0), (0, 12 << 11), (5 << 9 | 13 << 5 | 1, 0), (5 << 9 | 1 << 5, 0)],
                         ids=["zero", "zero-date", "month-13", "day-0"])
def test_a_trailer_without_a_sound_date_restores_as_no_stamp(date, time):
    squeezed = vorn.squeeze(b"x", "X", NOON_1985)
    assert squeezed[-8:] == trailer(5 << 9 | 1 << 5 | 1, 12 << 11)
    [member] = vorn.restore(squeezed[:-8] + trailer(date, time))
    assert (member.data, member.stamp) == (b"x", None)


@pytest.mark.parametrize("data", [bytearray(b"bytes-like" * 9), memoryview(b"bytes-like" * 9),
                                  memoryview(b"xxbytes-like" * 9)[2:], array.array("B", b"bytes-like" * 9)],
                         ids=["bytearray", "memoryview", "memoryview-slice", "array"])
def test_any_bytes_like_object_is_data(data):
    squeezed = vorn.squeeze(data, "B.TXT", NOON_1985)
    assert squeezed == vorn.squeeze(bytes(data), "B.TXT", NOON_1985)
    assert vorn.restore(bytearray(squeezed))[0].data == bytes(data)


def test_several_members_come_back_in_order_padding_ignored(tmp_path):
    names = ["A.TXT", "B.BIN", "C.TXT"]
    contents = [b"first\n" * 10, NOISE[:5000], b""]
    for name, data in zip(names, contents):
        make_file(tmp_path, name, data, NOON_1985)
    stream = vorn_bytes(tmp_path, *names)
    for tail in [b"", b"\0" * 100, b"\x1a\0\x1a"]:
        members = vorn.restore(stream + tail)
        assert [(m.name, m.data, m.stamp) for m in members] == list(zip(names, contents, [NOON_1985] * 3))


@pytest.mark.parametrize("tail", [b"junk", b"\0\x1a\0junk", b"\x76", b"\x76junk"],
                         ids=["text", "after-padding", "lone-76", "76-then-text"])
def test_trailing_garbage_is_ignored_with_a_warning_as_unvorn_does(tmp_path, tail):
    stream = vorn.squeeze(b"a\n", "A", NOON_1985) + vorn.squeeze(b"b\n", "B", NOON_1985)
    with pytest.warns(vorn.TrailingDataWarning,
                      match=r"^trailing garbage ignored after member 2, at byte %d$" % len(stream)):
        members = vorn.restore(stream + tail)
    assert [(m.name, m.data) for m in members] == [("A", b"a\n"), ("B", b"b\n")]
    (tmp_path / "T.TQT").write_bytes(stream + tail)
    done = subprocess.run([UNVORN, "-c", "T.TQT"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert (done.stdout, done.stderr) == (b"a\nb\n", b"unvorn: T.TQT: trailing garbage ignored\n")


# Names as vorn stores the file's own name: the host's bytes (UTF-8 here),
# a name that is not UTF-8 included (os.fsdecode keeps its bytes).
HOST_NAMES = ["café.txt", "€.txt", "price€.txt", "日本.TXT", "CAFÉ.TXT", os.fsdecode(b"\x82T\xe9.TXT")]


@pytest.mark.parametrize("name", HOST_NAMES, ids=range(len(HOST_NAMES)))
def test_a_str_name_is_stored_as_vorn_stores_that_file(tmp_path, name):
    make_file(tmp_path, name, b"data\n", NOON_1985)
    squeezed = vorn.squeeze(b"data\n", name, NOON_1985)
    assert squeezed == vorn_bytes(tmp_path, name)
    assert vorn.restore(squeezed)[0].raw_name == os.fsencode(name)


@pytest.mark.parametrize("name,raw,shown", [
    ("CAFÉ.TXT", b"CAF\xc3\x89.TXT", "CAFÉ.TXT"),        # str: the host's bytes
    (b"CAF\x90.TXT", b"CAF\x90.TXT", "CAFÉ.TXT"),          # bytes: stored as given, not UTF-8: code page 437
    (b"\xab\x80\xa5\xb1.DAT", b"\xab\x80\xa5\xb1.DAT", "½ÇÑ▒.DAT"),
    (b"caf\xc3\xa9.txt", b"caf\xc3\xa9.txt", "café.txt"),  # UTF-8 shown as it is
    (b"\x82T\xe9.TXT", b"\x82T\xe9.TXT", "éTΘ.TXT"),
])
def test_stored_and_shown_names(name, raw, shown):
    [member] = vorn.restore(vorn.squeeze(b"data", name))
    assert (member.raw_name, member.name) == (raw, shown)


def damaged(data, at, xor=0x55):
    out = bytearray(data)
    out[at] ^= xor
    return bytes(out)


SOUND = vorn.squeeze(b"hello, hello, hello\n" * 20, "HELLO.TXT", NOON_1985)
# Data that is no squeezed stream, or a member damaged in one field each.
BAD_STREAMS = [
    ("empty", b"", vorn.NotSqueezedError, "not a squeezed file"),
    ("plain text", b"hello\n", vorn.NotSqueezedError, "not a squeezed file"),
    ("only padding", b"\0\x1a", vorn.NotSqueezedError, "not a squeezed file"),
    ("header cut short", SOUND[:12], vorn.DamagedError, "damaged header"),
    ("node count 257", SOUND[:14] + b"\x01\x01" + SOUND[16:], vorn.DamagedError, "damaged header"),  # after "HELLO.TXT\0"
    ("code stream cut short", SOUND[:-14], vorn.DamagedError, "HELLO.TXT.*damaged code stream"),
    ("magic then garbage after a member", SOUND + b"\x76\xffjunk", vorn.DamagedError, "member 2: damaged header"),
    ("checksum", damaged(SOUND, 2), vorn.DamagedError,
     r"member 1 \(HELLO.TXT\): checksum mismatch: stored 0x\w{4}, restored 0x\w{4}"),
    ("second member", SOUND + damaged(SOUND, 2), vorn.DamagedError, "member 2 .*checksum mismatch"),
]


@pytest.mark.parametrize("what,data,error,message", BAD_STREAMS, ids=[b[0] for b in BAD_STREAMS])
def test_errors_say_what_is_wrong(what, data, error, message):
    with pytest.raises(error, match=message) as caught:
        vorn.restore(data)
    assert isinstance(caught.value, vorn.Error)


@pytest.mark.parametrize("call,error", [
    (lambda: vorn.squeeze("text", "A.TXT"), TypeError),
    (lambda: vorn.squeeze(b"x", 7), TypeError),
    (lambda: vorn.squeeze(b"x", ""), ValueError),
    (lambda: vorn.squeeze(b"x", "A" * 128), ValueError),
    (lambda: vorn.squeeze(b"x", "é" * 64), ValueError),  # 128 bytes stored
    (lambda: vorn.squeeze(b"x", b"A\0B"), ValueError),
    (lambda: vorn.squeeze(b"x", "A\0B"), ValueError),
    (lambda: vorn.squeeze(b"x", "\ud800.TXT"), ValueError),  # no bytes on any host
    (lambda: vorn.squeeze(b"x", "A", datetime.datetime(1979, 12, 31, 23, 59, 58)), ValueError),
    (lambda: vorn.squeeze(b"x", "A", datetime.datetime(2108, 1, 1)), ValueError),
    (lambda: vorn.squeeze(b"x", "A", datetime.datetime(1990, 1, 1, tzinfo=datetime.timezone.utc)), ValueError),
    (lambda: vorn.squeeze(b"x", "A", datetime.date(1990, 1, 1)), TypeError),
    (lambda: vorn.restore("76ff"), TypeError),
    (lambda: vorn.restore(12), TypeError),
])
def test_bad_arguments(call, error):
    with pytest.raises(error):
        call()


def test_longest_name_is_stored():
    name = "N" * 127
    assert vorn.restore(vorn.squeeze(b"x", name))[0].name == name


def test_threads_at_once_give_the_serial_results():
    inputs = [(NOISE[i * 1000:] + bytes([i]) * 5000, "T%d.BIN" % i) for i in range(16)]
    serial = [vorn.squeeze(data, name, NOON_1985) for data, name in inputs]

    def both(item):
        squeezed = vorn.squeeze(item[0], item[1], NOON_1985)
        return squeezed, vorn.restore(squeezed)[0].data

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(both, inputs * 2))
    assert [r[0] for r in results] == serial * 2
    assert [r[1] for r in results] == [data for data, _ in inputs] * 2


def test_version_is_the_programs():
    out = subprocess.run([VORN, "--version"], stdout=subprocess.PIPE, check=True).stdout.decode()
    assert out.split()[1] == vorn.__version__


def test_the_modules_example_runs_as_help_shows_it():
    example = textwrap.dedent("\n".join(line for line in vorn.__doc__.splitlines() if line.startswith("    ")))
    names = {}
    exec(example, names)
    assert (names["member"].name, names["member"].data) == ("HELLO.TXT", b"hello\n")


@pytest.mark.parametrize("data,error", [
    (SOUND, None),
    (SOUND + b"junk", vorn.TrailingDataWarning),
    (b"plain text", vorn.NotSqueezedError),
    (damaged(SOUND, 2), vorn.DamagedError),
], ids=["sound", "trailing", "not-squeezed", "damaged"])
def test_the_callers_buffer_is_let_go_however_the_call_ends(data, error):
    """A pointer into a mmap or bytearray held past the call makes closing or resizing it fail."""
    def ending():
        if error is None:
            return contextlib.nullcontext()
        if issubclass(error, Warning):
            return pytest.warns(error)
        return pytest.raises(error)

    with mmap.mmap(-1, len(data)) as mapped:
        mapped[:] = data
        with ending():
            vorn.restore(mapped)
    grown = bytearray(data)
    with ending():
        vorn.restore(grown)
    grown += b"more"
    with mmap.mmap(-1, len(data)) as mapped:
        mapped[:] = data
        assert vorn.restore(vorn.squeeze(mapped, "M")) == vorn.restore(vorn.squeeze(data, "M"))


def test_a_changed_input_is_said_so():
    with pytest.raises(vorn.InputChangedError, match="^squeeze: changed while being squeezed$"):
        _errors.raise_for(_library.INPUT_CHANGED, "squeeze")


LARGE = vorn.squeeze(NOISE * 20, "LARGE.BIN")  # 2 MB: many pieces for a sink


def test_a_sink_whose_write_fails_stops_the_call_and_raises_its_error():
    pieces = []

    def write(piece):
        if len(pieces) == 3:
            raise OSError(28, "No space left on device")
        pieces.append(piece)

    with pytest.raises(OSError, match="No space left"):
        with _sink.Sink(write) as sink:
            status = _library.lib.vorn_restore(LARGE, len(LARGE), sink.pointer, None, None)
    assert status == _library.IO_ERROR
    assert b"".join(pieces) == (NOISE * 20)[:sum(map(len, pieces))] and len(pieces) == 3


def test_a_member_callback_that_fails_stops_the_stream_and_raises_its_error(tmp_path):
    path = tmp_path / "S.TQT"
    path.write_bytes(SOUND + LARGE + SOUND)
    headers, pieces = [], []

    def on_member(header):
        if headers:
            raise ValueError("refused")
        headers.append(header.name)

    status = None
    with open(path, "rb") as f:
        with pytest.raises(ValueError, match="^refused$"):
            with _sink.Sink(pieces.append, on_member) as sink:
                status = _library.lib.vorn_restore_stream_fd(f.fileno(), sink.member_pointer, sink.pointer, None,
                                                             None)
    assert (status, headers, b"".join(pieces)) == (_library.IO_ERROR, [b"HELLO.TXT"], b"hello, hello, hello\n" * 20)


def _syscall(thread):
    """The system call a thread of this process is in: [number, first argument, ...]."""
    with open("/proc/self/task/%d/syscall" % thread) as f:
        return f.read().split()


def test_an_interrupt_that_hits_the_sink_as_it_is_entered_is_not_lost():
    """The signal arrives while the library reads; its KeyboardInterrupt is raised as
    the sink is entered, before any of its code runs: ctypes alone would print and drop it."""
    try:
        read_call = _syscall(threading.get_native_id())[0]  # this very read
    except OSError as e:
        pytest.skip("no /proc/self/task/*/syscall here: %s" % e)
    main = threading.get_native_id()
    read_end, write_end = os.pipe()

    seen_reading = threading.Event()

    def interrupt_then_feed():
        try:
            for _ in range(10_000):  # 10 s at most, then the test fails rather than hangs
                if _syscall(main)[:2] == [read_call, hex(read_end)]:
                    seen_reading.set()
                    signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
                    break
                threading.Event().wait(0.001)
        finally:
            try:
                with open(write_end, "wb") as f:
                    f.write(LARGE)
            except BrokenPipeError:  # the restore stopped reading, as it should
                pass

    pieces = []
    status = None
    feeder = threading.Thread(target=interrupt_then_feed)
    feeder.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            with _sink.Sink(pieces.append) as sink:
                status = _library.lib.vorn_restore_fd(read_end, sink.pointer, None, None)
    finally:
        os.close(read_end)
        feeder.join()
    assert seen_reading.is_set(), "the restore was never seen waiting in read()"
    assert (status, pieces) == (_library.IO_ERROR, [])


CHILD = """
import os, random, sys, vorn
data = bytearray(random.Random(1).randbytes(1 << 20) * 4)
squeezed = vorn.squeeze(data, "BIG.BIN")
call = {"squeeze": lambda: vorn.squeeze(data, "BIG.BIN"), "restore": lambda: vorn.restore(squeezed)}[sys.argv[1]]
print("ready", flush=True)
while True:
    call()
"""


@pytest.mark.parametrize("call", ["squeeze", "restore"])
def test_ctrl_c_during_a_call_raises_keyboard_interrupt_itself(call):
    child = subprocess.Popen([sys.executable, "-c", CHILD, call], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert child.stdout.readline() == b"ready\n"
        child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == -signal.SIGINT, err.decode()
    assert err.endswith(b"\nKeyboardInterrupt\n") and b"Exception ignored" not in err and b"During handling" not in err


class InterruptAfter:
    """The library, but one call raises KeyboardInterrupt once it has returned, as Ctrl-C during it does."""

    def __init__(self, lib, name):
        self._lib = lib
        self._name = name

    def __getattr__(self, attr):
        function = getattr(self._lib, attr)
        if attr != self._name:
            return function

        def interrupted(*args):
            function(*args)
            raise KeyboardInterrupt

        return interrupted


@pytest.mark.parametrize("call,function,data", [
    (lambda data: vorn.squeeze(data, "S"), "vorn_squeeze_threads", b"small" * 10),
    (lambda data: vorn.squeeze(data, "L"), "vorn_squeeze_threads", NOISE * 3),  # a large result made in place
    (vorn.restore, "vorn_restore_into", SOUND),
    (vorn.decompress, "vorn_restore_into", SOUND),
], ids=["squeeze", "squeeze-large", "restore", "decompress"])
def test_an_interrupt_during_a_call_comes_out_as_itself(monkeypatch, call, function, data):
    monkeypatch.setattr(_core, "lib", InterruptAfter(_core.lib, function))
    with mmap.mmap(-1, len(data)) as mapped:
        mapped[:] = data
        with pytest.raises(KeyboardInterrupt) as caught:
            call(mapped)
    assert caught.value.__context__ is None
