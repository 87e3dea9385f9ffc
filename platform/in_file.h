// Buffered binary input from a named file, with the DOS name rules of this
// host. One byte per call through an inline reader; the buffer is refilled
// with one read() at a time.
#pragma once

#include <cstddef>

#include "platform/end_of_input.h"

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

// Which program's name rules apply when opening.
enum class NameRules {
  Squeezer,  // d:NAME in the drive's directory, exact, then by DOS lookup
  Lister,    // also host paths without a drive prefix, and CON: AUX: PRN:
};

// Opens a name for binary reading; false when it names no regular file (or,
// for the lister, no device) that can be opened.
bool in_open(InFile& f, const char* name, NameRules rules);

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

// Test seam: when set, called with the count of opens since it was set
// (1, 2, ...) just before each in_open looks for its file, so a test can
// change or replace the file between the passes of a squeeze.
using OpenHook = void (*)(int open_number);
void set_open_hook(OpenHook hook);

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
inline bool in_holds_whole_file(const InFile& f) {
  return f.fd >= 0 && f.at_end && !f.error && f.buffer_offset == 0;
}
