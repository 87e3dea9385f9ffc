"""The package's names and stamps are the programs' own: each case run
through the built vorn or unvorn, and the package's answer compared."""
import datetime
import os
import subprocess
import time

import pytest

import vorn
from conftest import UNVORN, VORN, set_stamp
from vorn import _stamp
from vorn.bulk import _names

# Host names as vorn is given them, the refused ones among them.
HOST_NAMES = ["REPORT.TXT", "memo.doc", "PROG.C", "LETTER.TX", "A.", "README", "archive.tar.gz", ".profile",
              "my file.txt", "café.txt", "price€.txt", "X.TQT", "data.tqt", "dump.sql", "L" * 124 + ".txt",
              "L" * 128]


@pytest.mark.parametrize("host_name", HOST_NAMES)
def test_squeezed_name_is_the_one_vorn_gives(tmp_path, host_name):
    (tmp_path / host_name).write_bytes(b"some text\n")
    done = subprocess.run([VORN, host_name], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    made = sorted(set(os.listdir(tmp_path)) - {host_name})
    name, reason = _names.squeezed_name(host_name)
    if name is None:
        assert made == []
        assert done.stderr.decode() == "\r\n%s %s" % (host_name, reason)
    else:
        assert made == [name]


# Stored names as a squeezed file may hold them, hostile ones among them.
STORED_NAMES = [b"REPORT.TXT", b"../../etc/passwd", b"C:\\DOS\\COMMAND.COM", b"b:NOTES.TXT", b"1:x",
                "café.txt".encode(), b"CAF\x90.TXT", b"\x9b\xe1\xff", b"...", b"dir/", b"C:", b".", b"x/..",
                b"bad\nname", b"\x1b]0;owned\x07.TXT", b"del\x7f", b"A\xc2\x9b2J.TXT", b"nbsp\xc2\xa0"]


@pytest.mark.parametrize("stored", STORED_NAMES)
def test_restore_and_shown_names_are_the_ones_unvorn_uses(tmp_path, stored):
    (tmp_path / "in.tQt").write_bytes(vorn.squeeze(b"restored\n", stored))
    done = subprocess.run([UNVORN, "in.tQt"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    made = sorted(set(os.fsencode(n) for n in os.listdir(tmp_path)) - {b"in.tQt"})
    name, reason = _names.restore_name(stored)
    if name is None:
        assert (done.returncode, made) == (1, [])
        assert done.stderr == ("unvorn: in.tQt: %s: %s (use -c to restore the bytes)\n"
                               % (_names.shown_stored(stored), reason)).encode()
    else:
        assert made == [os.fsencode(name)]


@pytest.mark.parametrize("text, shown", [
    ("plain text", "plain text"),
    ("\x1b[2J\x07", "?[2J?"),
    ("nel\x85 csi\x9b", "nel? csi?"),          # C1 characters
    (os.fsdecode(b"raw\x9b\xff"), os.fsdecode(b"raw?\xff")),  # a C1 byte of a name that is no UTF-8
    ("café €", "café €"),
    ("\ud800", "\ud800"),                     # no bytes on this host: shown as it is, without a crash
])
def test_shown_text_has_no_control_characters(text, shown):
    assert _names.shown(text).encode("utf-8", "surrogatepass") == shown.encode("utf-8", "surrogatepass")


def trailer_words(squeezed):
    """The date and time words of a squeezed file's trailer."""
    trailer = squeezed[-8:]
    return int.from_bytes(trailer[2:4], "little"), int.from_bytes(trailer[4:6], "little")


@pytest.fixture(params=["UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "America/New_York"])
def zone(request, monkeypatch):
    """The process's local time zone, and the programs' through the environment."""
    monkeypatch.setenv("TZ", request.param)
    time.tzset()
    yield request.param
    monkeypatch.undo()
    time.tzset()


WHENS = [datetime.datetime(1985, 1, 1, 12, 0, 0), datetime.datetime(2024, 2, 29, 23, 59, 59),
         datetime.datetime(1980, 1, 1, 0, 0, 0), datetime.datetime(2107, 12, 31, 23, 59, 59),
         datetime.datetime(1979, 12, 31, 23, 59, 59), datetime.datetime(2108, 1, 1, 0, 0, 0)]


def test_the_stamp_of_a_file_is_what_vorn_stores(tmp_path, zone):
    for when in WHENS:
        path = tmp_path / "IN.TXT"
        path.write_bytes(b"dated\n")
        set_stamp(path, when)
        squeezed = subprocess.run([VORN, "-", "IN.TXT"], cwd=tmp_path, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, check=True).stdout
        words = _stamp.words_of_time(os.stat(path).st_mtime)
        assert trailer_words(squeezed) == (words or (0, 0)), when
        if words is None:
            with pytest.raises(ValueError):
                _stamp.to_words(when)
        else:
            assert _stamp.to_words(when) == words
            assert vorn.squeeze(b"dated\n", "IN.TXT", when) == squeezed


@pytest.mark.parametrize("words, valid", [
    ((0x0A21, 0x6000), True),   # 1 January 1985, 12:00
    ((0xFF9F, 0xBF7D), True),   # 31 December 2107, 23:59:58
    ((0x585D, 0x0000), True),   # 29 February 2024
    ((0x5A5D, 0x0000), False),  # 29 February 2025
    ((0x0BA1, 0x6000), False),  # month 13
    ((0x0A21, 0xC000), False),  # 24:00
    ((0x0000, 0x0000), False),  # no time stored
])
def test_the_time_of_words_is_the_time_unvorn_sets(tmp_path, zone, words, valid):
    (tmp_path / "in.tQt").write_bytes(vorn.squeeze(b"dated\n", "OUT.TXT"))
    data = bytearray((tmp_path / "in.tQt").read_bytes())
    # The trailer's words and its check word, as vorn writes them.
    date, time_word = words
    data[-6:] = date.to_bytes(2, "little") + time_word.to_bytes(2, "little") + \
        ((0xFF77 + date + time_word) & 0xFFFF).to_bytes(2, "little")
    (tmp_path / "in.tQt").write_bytes(bytes(data))
    os.utime(tmp_path / "in.tQt", (1000000000, 1000000000))
    subprocess.run([UNVORN, "in.tQt"], cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    restored = os.stat(tmp_path / "OUT.TXT").st_mtime
    seconds = _stamp.time_of_words(*words)
    if valid:
        assert restored == seconds
        assert vorn.restore(bytes(data))[0].stamp == datetime.datetime.fromtimestamp(seconds)
    else:
        assert seconds is None and restored > 1500000000
        assert _stamp.from_words(*words) is None
