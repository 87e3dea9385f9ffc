"""DOS's packed date and time words and datetime: two-second steps, 1980 to 2107."""
import datetime

FIRST_YEAR = 1980
LAST_YEAR = 2107


def to_words(stamp):
    """(date, time) words of a naive datetime; TypeError or ValueError on a bad one."""
    if not isinstance(stamp, datetime.datetime):
        raise TypeError("stamp must be a datetime.datetime or None, not %s" % type(stamp).__name__)
    if stamp.tzinfo is not None:
        raise ValueError("stamp must be a naive datetime (DOS keeps local time without a zone)")
    if not FIRST_YEAR <= stamp.year <= LAST_YEAR:
        raise ValueError("stamp %s is outside %d to %d, which DOS's date word can hold"
                         % (stamp.isoformat(" "), FIRST_YEAR, LAST_YEAR))
    date = (stamp.year - FIRST_YEAR) << 9 | stamp.month << 5 | stamp.day
    time = stamp.hour << 11 | stamp.minute << 5 | stamp.second // 2
    return date, time


def from_words(date, time):
    """The datetime of the words, or None when they name no date and time."""
    try:
        return datetime.datetime(FIRST_YEAR + (date >> 9), (date >> 5) & 15, date & 31,
                                 time >> 11, (time >> 5) & 63, (time & 31) * 2)
    except ValueError:
        return None
