"""The memory a library call reads or writes, held no longer than the call.

A pointer that ctypes takes from a Python buffer is an export of it: while
one lives, the caller's mmap cannot be closed nor its bytearray resized
(BufferError). An exception leaving a call keeps its frames, and with them
any local that holds such a pointer, so every export is let go explicitly
when the call is over, whatever ended it.
"""
import ctypes
import mmap

# Output space above this size is mapped rather than allocated: only the
# pages the library writes cost memory.
LARGE_OUTPUT = 1 << 20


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


class Output:
    """Space for the library to write capacity bytes into, owned here.

    No buffer export of it outlives the constructor, so it closes whatever
    interrupted the call.
    """

    def __init__(self, capacity):
        self._mapped = None
        self._space = None
        if capacity > LARGE_OUTPUT:
            self._mapped = mmap.mmap(-1, capacity)
            self.address = ctypes.addressof(ctypes.c_char.from_buffer(self._mapped))
        else:
            self._space = ctypes.create_string_buffer(max(capacity, 1))
            self.address = ctypes.addressof(self._space)

    def take(self, size):
        """The first size bytes written, as bytes."""
        return ctypes.string_at(self.address, size)

    def close(self):
        if self._mapped is not None:
            self._mapped.close()
            self._mapped = None
        self._space = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
