"""DOS's packed date and time words and the host's time, by the library's
rules: vorn_stamp_from_time as vorn stores a file's local time,
vorn_stamp_to_time as unvorn sets a restored file's time."""
import ctypes
import datetime
import time

from vorn import _library

lib = _library.lib


def words_of_time(seconds):
    """(date, time) words of an instant (seconds since the epoch) in local
    time, as vorn stores a file's modification time; None where the words
    cannot hold it."""
    try:
        t = int(seconds)
        stamp = _library.Stamp()
        status = lib.vorn_stamp_from_time(t, ctypes.byref(stamp))
    except (ctypes.ArgumentError, OverflowError, ValueError):
        return None
    return (stamp.date, stamp.time) if status == _library.OK else None


def time_of_words(date, time_word):
    """The instant (seconds since the epoch) that the words stand for in
    local time, as unvorn sets a restored file's time; None for words that
    are no date and time (all-zero words among them)."""
    seconds = _library.TIME_T(0)
    status = lib.vorn_stamp_to_time(ctypes.byref(_library.Stamp(date, time_word)), ctypes.byref(seconds))
    return seconds.value if status == _library.OK else None


def to_words(stamp):
    """(date, time) words of a naive datetime, as vorn stores a file of that
    local time; TypeError or ValueError on a bad one."""
    if not isinstance(stamp, datetime.datetime):
        raise TypeError("stamp must be a datetime.datetime or None, not %s" % type(stamp).__name__)
    if stamp.tzinfo is not None:
        raise ValueError("stamp must be a naive datetime (DOS keeps local time without a zone)")
    try:
        words = words_of_time(time.mktime(stamp.timetuple()))
    except (OverflowError, ValueError):
        words = None
    if words is None:
        raise ValueError("stamp %s is outside the years that DOS's date word can hold" % stamp.isoformat(" "))
    return words


def from_words(date, time_word):
    """The local datetime of the words, as unvorn sets a file's time from
    them, or None when they name no date and time."""
    seconds = time_of_words(date, time_word)
    return None if seconds is None else datetime.datetime.fromtimestamp(seconds)
