// Buffered binary input from an open descriptor or from bytes in memory,
// and the positional read of the threads of one large file.
#pragma once

#include <cstddef>

// Buffered binary input from an open descriptor or from bytes in memory:
// one byte per call through an inline reader, the buffer refilled with one
// read() (or one copy) at a time. Opening by DOS name is platform/dos/dos_open.h.
//
// The buffer contract, which the engine's block readers rely on:
// - buffer[pos, len) are the bytes not yet handed out; buffer[0, pos) were
//   handed out and stay in place until the next refill, so a reader may
//   take a run of them directly and then set pos to len.
// - buffer[0] is the file's byte at buffer_offset; a refill moves
//   buffer_offset on by the old len, so while it is 0 the first buffer is
//   still in hand and a rewind needs no seek.
// - at_end says no refill will bring more: once the bytes in hand are
//   handed out, every get answers END_OF_INPUT. A failed read sets error
//   and at_end together, so the stream reads as ended; a rewind that seeks
//   clears both.
// - The buffer is IN_BUFFER_SIZE bytes inside the struct: an InFile is
//   large, and callers keep it out of the stack (program-wide or on the heap).

// What every byte or symbol source (the streams, the engine, the decoder)
// answers at the end of its input. Bytes themselves are always 0 to 255, never sign-extended, so
// it cannot be mistaken for one.

constexpr int END_OF_INPUT = -1;

constexpr std::size_t IN_BUFFER_SIZE = 64 * 1024;

struct InFile {
  int fd;
  bool at_end;
  bool error;  // a read failed; the stream then reads as ended
  std::size_t pos;
  std::size_t len;
  long long buffer_offset;  // file offset of buffer[0]
  // What the open saw of a regular file: its size (else -1), identity and
  // permission bits, so that nothing needs to ask the file system again.
  long long size_at_open;
  unsigned long long device, inode;
  unsigned mode;
  // A file held in memory instead of a descriptor (in_open_memory): each
  // refill copies the next buffer's worth from it. Null for a descriptor.
  const unsigned char* memory;
  std::size_t memory_size;
  unsigned char buffer[IN_BUFFER_SIZE];
};

// Reads from a descriptor that is already open (standard input, a pipe).
// It is never sought: in_rewind works only while the first buffer is in hand.
// in_close closes it like any other.
void in_open_descriptor(InFile& f, int fd);

// Reads `size` bytes at `data` as a file, which the caller keeps in place
// until it is done with `f`. It rewinds like a file; in_close forgets it.
void in_open_memory(InFile& f, const void* data, std::size_t size);

// Refills the buffer and answers its first byte, or END_OF_INPUT (end or error).
int in_refill_get(InFile& f);

// The next byte, 0 to 255, or END_OF_INPUT at the end of the file or on a read error.
inline int in_get(InFile& f) {
  if (f.pos < f.len) return f.buffer[f.pos++];
  return in_refill_get(f);
}

// Sets the position back to the first byte; false when the file cannot seek.
// While the first buffer is still in hand this needs no seek.
bool in_rewind(InFile& f);

// Closes the file (no effect when it is not open).
void in_close(InFile& f);

// The open file's size in bytes when it was opened; -1 when it is not a
// regular file.
inline long long in_size(const InFile& f) { return f.fd >= 0 ? f.size_at_open : -1; }

// The open descriptor, as the DOS handle for the stamp services.
inline int in_handle(const InFile& f) { return f.fd; }

// The bytes in hand from the position on, refilling the buffer when none
// are, all taken at once: *data points at them and their count is answered;
// 0 at the end of the file or after a read error.
inline std::size_t in_take_block(InFile& f, const unsigned char** data) {
  if (f.pos >= f.len) {
    if (in_refill_get(f) == END_OF_INPUT) return 0;
    f.pos = 0;  // the refill handed out the first byte; it is part of the block
  }
  *data = f.buffer + f.pos;
  const std::size_t size = f.len - f.pos;
  f.pos = f.len;
  return size;
}

// True when the whole file was read in the first buffer and is still there:
// a rewind then reads it again from memory, the very bytes of the first read.
inline bool in_holds_whole_file(const InFile& f) { return f.fd >= 0 && f.at_end && !f.error && f.buffer_offset == 0; }

// Reading a descriptor at an offset of one's own, as the threads of one
// large file do: pread moves no shared offset, so many threads read one
// descriptor at once.

// Reads `size` bytes at `offset` of `fd` into `into`, again where a signal
// cut a read short, until all are read or the file ends; answers the bytes
// read and sets `error` when a read failed.
std::size_t read_fully_at(int fd, long long offset, void* into, std::size_t size, bool& error);
