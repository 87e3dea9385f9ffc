"""vorn.squeeze and vorn.restore: the program's bytes, streams, names, errors, threads."""
import array
import concurrent.futures
import datetime
import random
import subprocess

import pytest

import vorn
from conftest import VORN, make_file, vorn_bytes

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


def test_trailing_garbage_raises_not_squeezed():
    stream = vorn.squeeze(b"a", "A") + vorn.squeeze(b"b", "B")
    with pytest.raises(vorn.NotSqueezedError, match="trailing garbage after member 2"):
        vorn.restore(stream + b"\0garbage")


@pytest.mark.parametrize("name,raw,shown", [
    ("CAFÉ.TXT", b"CAF\x90.TXT", "CAFÉ.TXT"),          # str: stored in code page 437
    ("½ÇÑ▒.DAT", b"\xab\x80\xa5\xb1.DAT", "½ÇÑ▒.DAT"),
    (b"caf\xc3\xa9.txt", b"caf\xc3\xa9.txt", "café.txt"),  # bytes: stored as given, UTF-8 shown as it is
    (b"\x82T\xe9.TXT", b"\x82T\xe9.TXT", "éTΘ.TXT"),        # not UTF-8: read as code page 437
])
def test_code_page_437_names(name, raw, shown):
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
    (lambda: vorn.squeeze(b"x", b"A\0B"), ValueError),
    (lambda: vorn.squeeze(b"x", "日本.TXT"), ValueError),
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
