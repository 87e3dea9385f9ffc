/*
 * Gathers output in a fixed buffer and passes it on to a descriptor or a sink. The put functions
 * append at `used` and call out_flush when room runs out; out_flush empties the buffer even after
 * a failure, so later puts still have space while their bytes are dropped. Text variants turn LF
 * into CR LF on the way into the buffer. Writing by position is a sequence of three:
 * out_positional, then write_fully_at for the blocks, then out_positioned before the stream is
 * used again.
 */
#include "platform/streams/out_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  // write may take only part of the bytes, so the rest is offered again until nothing is left.
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void out_attach(OutStream& s, int fd) {
  s.fd = fd;
  s.error = false;
  s.error_code = 0;
  s.used = 0;
  s.sink = nullptr;
}

void out_attach_sink(OutStream& s, OutSink sink, void* context) {
  // Comes first because out_attach clears `sink`; the -1 leaves no descriptor to write to.
  out_attach(s, -1);
  s.sink = sink;
  s.sink_context = context;
}

bool out_flush(OutStream& s) {
  if (s.used > 0) {
    if (!s.error && !(s.sink ? s.sink(s.sink_context, s.buffer, s.used) : write_all(s.fd, s.buffer, s.used))) {
      s.error = true;
      s.error_code = errno;
    }
    s.used = 0;
  }
  return !s.error;
}

int out_positional(OutStream& s, long long& at) {
  // The flush has to precede the lseek below, or the offset would miss the bytes still buffered.
  if (s.sink || s.fd < 0 || !out_flush(s)) return -1;
  struct stat st;
  const int flags = fcntl(s.fd, F_GETFL);
  // With O_APPEND, Linux puts pwrite data at the end of the file whatever offset is given.
  if (flags < 0 || (flags & O_APPEND) || fstat(s.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const off_t now = lseek(s.fd, 0, SEEK_CUR);
  if (now < 0) return -1;
  at = static_cast<long long>(now);
  return s.fd;
}

int write_fully_at(int fd, const unsigned char* bytes, std::size_t size, long long at, std::size_t& written) {
  written = 0;
  while (written < size) {
    // After a short write both ends move: 300 bytes at 1000 with 100 taken go on as 200 bytes at
    // 1100.
    const ssize_t put =
        pwrite(fd, bytes + written, size - written, static_cast<off_t>(at + static_cast<long long>(written)));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // A write that takes nothing would repeat forever, so it ends as a full disk.
    if (put == 0) return ENOSPC;
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

void out_positioned(OutStream& s, long long end, int error) {
  if (error != 0) {
    s.error = true;
    s.error_code = error;
    if (ftruncate(s.fd, static_cast<off_t>(end)) != 0) {
      // The bytes past the failed write stay; the stream's error says so.
    }
  }
  // pwrite leaves the shared offset alone, so it is moved here for the buffered writes that
  // follow.
  lseek(s.fd, static_cast<off_t>(end), SEEK_SET);
}

bool out_put_bytes(OutStream& s, const void* data, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    if (s.used == OUT_BUFFER_SIZE && !out_flush(s)) return false;
    std::size_t room = OUT_BUFFER_SIZE - s.used;
    std::size_t n = size < room ? size : room;
    std::memcpy(s.buffer + s.used, p, n);
    s.used += n;
    p += n;
    size -= n;
  }
  return !s.error;
}

bool out_put_large(OutStream& s, const void* data, std::size_t size) {
  if (size < OUT_BUFFER_SIZE / 4) return out_put_bytes(s, data, size);
  // Bytes already buffered must leave before the block, or the output would change order.
  if (!out_flush(s)) return false;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (!(s.sink ? s.sink(s.sink_context, p, size) : write_all(s.fd, p, size))) {
    s.error = true;
    s.error_code = errno;
  }
  return !s.error;
}

bool out_put_text(OutStream& s, std::string_view text) {
  // A run without LF is copied whole; each LF gains its CR.
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::size_t run = lf == std::string_view::npos ? text.size() : lf;
    // Results inside the loop can be ignored because `error` stays set and the final return
    // reports it.
    out_put_bytes(s, text.data(), run);
    if (lf == std::string_view::npos) break;
    out_put_text_byte(s, '\n');
    text.remove_prefix(run + 1);
  }
  return !s.error;
}

namespace {

// Copies bytes with each LF sent as CR LF, without a branch per byte: a CR
// goes down first and is overwritten unless the byte is an LF. `out` has
// room for twice `size`; answers the end of what was written.
unsigned char* translate_bytes(unsigned char* out, const unsigned char* in, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char c = in[i];
    std::size_t lf = c == '\n';
    out[0] = '\r';
    // For 'A', `lf` is 0 and the CR is overwritten; for LF it is 1, so the CR stays and LF lands
    // after it.
    out[lf] = c;
    out += 1 + lf;
  }
  return out;
}

}  // namespace

bool out_put_text_block(OutStream& s, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    // At least 64 free bytes make `n` at least 32 before it is cut to `size`, so each round
    // advances.
    if (OUT_BUFFER_SIZE - s.used < 64 && !out_flush(s)) return false;
    // Every byte may become two, so half the room is taken at a time.
    std::size_t n = (OUT_BUFFER_SIZE - s.used) / 2;
    if (n > size) n = size;
    unsigned char* out = s.buffer + s.used;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        out += 16;
      } else {
        out = translate_bytes(out, data + i, 16);
      }
    }
#endif
    // Handles the tail shorter than sixteen bytes, or the whole run without SSE2.
    out = translate_bytes(out, data + i, n - i);
    s.used = static_cast<std::size_t>(out - s.buffer);
    data += n;
    size -= n;
  }
  return !s.error;
}

bool out_message(OutStream& s, const char* format, std::string_view a, std::string_view b) {
  std::string_view rest(format);
  int used = 0;
  for (;;) {
    std::size_t mark = rest.find("%s");
    if (mark == std::string_view::npos) break;
    out_put_text(s, rest.substr(0, mark));
    // The first mark takes `a` and each later one `b`; inserted text is not searched for marks.
    out_put_text(s, used++ == 0 ? a : b);
    rest.remove_prefix(mark + 2);
  }
  return out_put_text(s, rest);
}
