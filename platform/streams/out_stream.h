// Buffered output streams over a descriptor or a sink: the binary output
// files, and the streams that the DOS text streams (standard output and
// standard error, platform/process/standard_streams.h) are made of.
//
// A stream keeps a visible error state: once a write to its descriptor has
// failed, `error` stays set and every later write is dropped, so a caller can
// test it after a loop instead of after every byte.
//
// The buffer contract, which the decoder relies on when it restores
// straight into the buffer: buffer[0, used) is what is not yet written
// out, and a caller may fill buffer[used, OUT_BUFFER_SIZE) itself and then
// move `used` on by what it wrote. A flush writes buffer[0, used) whole (or
// sets the error state) and empties it; bytes accepted while the stream is
// in its error state are dropped at the next flush. The buffer is
// OUT_BUFFER_SIZE bytes inside the struct: callers keep an OutStream off
// the stack.
#pragma once

#include <cstddef>
#include <string_view>

constexpr std::size_t OUT_BUFFER_SIZE = 256 * 1024;

// Takes a full buffer in place of a descriptor; false when it cannot.
using OutSink = bool (*)(void* context, const unsigned char* data, std::size_t size);

struct OutStream {
  int fd;
  bool error;
  int error_code;  // errno of the write that failed first
  std::size_t used;
  OutSink sink;  // when set, flushes go to it instead of the descriptor
  void* sink_context;
  unsigned char buffer[OUT_BUFFER_SIZE];
};

// Points a stream at an open descriptor, empty and without error.
void out_attach(OutStream& s, int fd);

// Points a stream at a sink, empty and without error.
void out_attach_sink(OutStream& s, OutSink sink, void* context);

// Writes the buffer out; answers false when the stream is (now) in its error state.
bool out_flush(OutStream& s);

// Appends one byte unchanged (binary); answers false when the stream is in its error state.
inline bool out_put_byte(OutStream& s, int byte) {
  if (s.used == OUT_BUFFER_SIZE && !out_flush(s)) return false;
  s.buffer[s.used++] = static_cast<unsigned char>(byte);
  return !s.error;
}

// Appends one byte as a DOS text stream does: LF goes out as CR LF.
inline bool out_put_text_byte(OutStream& s, int byte) {
  if (s.used + 2 > OUT_BUFFER_SIZE && !out_flush(s)) return false;
  if (byte == '\n') s.buffer[s.used++] = '\r';
  s.buffer[s.used++] = static_cast<unsigned char>(byte);
  return !s.error;
}

// Appends bytes unchanged.
bool out_put_bytes(OutStream& s, const void* data, std::size_t size);

// out_put_bytes for a large block (a quarter of the buffer or more): what is
// buffered goes first, then the block at once, without a copy.
bool out_put_large(OutStream& s, const void* data, std::size_t size);

// Appends text with LF translated to CR LF.
bool out_put_text(OutStream& s, std::string_view text);

// Appends a block of bytes as a DOS text stream does (LF as CR LF), sixteen
// bytes at a time where no LF is among them.
bool out_put_text_block(OutStream& s, const unsigned char* data, std::size_t size);

// Appends a message: `format` with each "%s" replaced by the next argument, as
// text (LF to CR LF). Other characters, "%" included, are copied as they stand.
bool out_message(OutStream& s, const char* format, std::string_view a = {}, std::string_view b = {});

inline bool out_error(const OutStream& s) { return s.error; }

// Where the bytes that come next may be written by position instead (by
// several threads, pwrite): a stream on a regular file not opened to
// append, without error. Flushes it; answers its descriptor with the file
// offset of the next byte in `at`, else -1.
int out_positional(OutStream& s, long long& at);

// Writes `size` bytes at file offset `at` of `fd` (pwrite, from any
// thread): 0, or the errno that stopped it with `written` bytes in place.
int write_fully_at(int fd, const unsigned char* bytes, std::size_t size, long long at, std::size_t& written);

// After writing by position from `at`: the stream goes on at `end`; with
// `error` (an errno) it takes its error state, the file cut at `end` (where
// the bytes in place end), as writing in order would have left it.
void out_positioned(OutStream& s, long long end, int error);
