"""The memory a library call reads or writes, held no longer than the call.

A pointer that ctypes takes from a Python buffer is an export of it: while
one lives, the caller's mmap cannot be closed nor its bytearray resized
(BufferError). An exception leaving a call keeps its frames, and with them
any local that holds such a pointer, so every export is let go explicitly
when the call is over, whatever ended it.
"""
import ctypes
import mmap


def _address_of_bytes(data):
    return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value or 0


class Buffer:
    """A bytes-like object's address and size, valid until release().

    bytes are used in place; a writable contiguous buffer is used in place
    and cannot be resized until released; any other is copied. Use it as a
    context manager, or call release().
    """

    def __init__(self, data):
        if isinstance(data, str):
            raise TypeError("data must be a bytes-like object, not str")
        self._view = None
        self._hold = None
        if isinstance(data, bytes):
            self._hold = data
            self.size = len(data)
            self.address = _address_of_bytes(data)
            return
        try:
            with memoryview(data) as whole:  # TypeError for what is no buffer
                if whole.readonly or not whole.c_contiguous or not whole.nbytes:
                    self._hold = whole.tobytes()
                    self.size = len(self._hold)
                    self.address = _address_of_bytes(self._hold)
                    return
                self._view = whole.cast("B")
            self.size = self._view.nbytes
            # The ctypes object is a temporary: the view alone holds the export.
            self.address = ctypes.addressof(ctypes.c_char.from_buffer(self._view))
        except BaseException:
            self.release()
            raise

    def at(self, offset):
        return ctypes.c_void_p(self.address + offset)

    def release(self):
        """Lets go of the caller's buffer; the address is no longer valid."""
        if self._view is not None:
            self._view.release()
            self._view = None
        self._hold = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()
        return False


# A bytes object made in place: CPython's own calls, through ctypes, so
# the library writes the result where Python will read it (no copy, and
# no page touched that the library does not write).
_bytes_of_size = ctypes.pythonapi.PyBytes_FromStringAndSize
_bytes_of_size.restype = ctypes.c_void_p
_bytes_of_size.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
_bytes_resize = ctypes.pythonapi._PyBytes_Resize
_bytes_resize.restype = ctypes.c_int
_bytes_resize.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_ssize_t]
_release = ctypes.pythonapi.Py_DecRef
_release.restype = None
_release.argtypes = [ctypes.c_void_p]
# Where a bytes object's bytes begin, past its header.
_BYTES_DATA = bytes.__basicsize__ - 1

# A large result is asked to be backed by huge pages: the first write to a
# fresh 4 KiB page costs a fault, and those faults take longer than the
# restore's own writes (a 2 MiB page faults once for 512 of them). Where the
# host has no transparent huge pages the advice is refused and changes nothing.
_HUGE_PAGE = 1 << 21
_HUGE_RESULT = 4 << 20
_libc = ctypes.CDLL(None, use_errno=True)
_madvise = _libc.madvise
_madvise.restype = ctypes.c_int
_madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
_MADV_HUGEPAGE = getattr(mmap, "MADV_HUGEPAGE", None)


def _advise_huge_pages(address, size):
    if _MADV_HUGEPAGE is None or size < _HUGE_RESULT:
        return
    start = (address + _HUGE_PAGE - 1) & ~(_HUGE_PAGE - 1)
    end = (address + size) & ~(_HUGE_PAGE - 1)
    if end > start:
        _madvise(start, end - start, _MADV_HUGEPAGE)


class Result:
    """A bytes object of capacity bytes for the library to write into,
    grown or shrunk in place (realloc: a large one is remapped, not copied);
    Python sees it only when take() hands it over. Its bytes are unset until
    written. Use it as a context manager: an unfinished one is freed.
    """

    def __init__(self, capacity):
        self._object = ctypes.c_void_p(_bytes_of_size(None, capacity))
        self.capacity = capacity
        _advise_huge_pages(self.address, capacity)

    @property
    def address(self):
        return self._object.value + _BYTES_DATA

    def resize(self, capacity):
        """Makes room for capacity bytes, keeping those written (MemoryError: none is left)."""
        if capacity != self.capacity:
            _bytes_resize(ctypes.byref(self._object), capacity)  # frees it on failure
            grown = capacity > self.capacity
            self.capacity = capacity
            if grown:
                _advise_huge_pages(self.address, capacity)

    def take(self, size):
        """The first size bytes, as the bytes object itself."""
        self.resize(size)
        done = ctypes.cast(self._object, ctypes.py_object).value
        self.close()
        return done

    def close(self):
        if self._object.value:
            _release(self._object)
        self._object = ctypes.c_void_p(None)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
