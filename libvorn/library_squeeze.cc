// vorn_squeeze and vorn_squeeze_fd: the engine's two passes over a buffer or
// a descriptor, as `vorn -` runs them, into a buffer or onto a descriptor;
// their _threads forms share a large input among threads of the call's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "encoder/squeeze_engine.h"
#include "libvorn/quiet_pipe.h"
#include "libvorn/vorn.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "platform/threads/threads.h"

// All that one squeeze needs, on the heap: the engine's tables and the two
// stream buffers are too large for a caller's thread stack. The passes set
// up all they read, so a work serves one squeeze after another as it is:
// vorn_squeeze makes one per call, the squeeze context one for all its calls.
struct SqueezeWork {
  SqueezeEngine engine;
  InFile in;
  OutStream out;
};

// vorn_squeeze's checks and bytes through `work`, on the threads its
// engine's plan allows.
vorn_status squeeze_buffer_with(SqueezeWork& work, const void* input, size_t input_size, const char* name,
                                const vorn_stamp* stamp, void* output, size_t output_capacity, size_t* output_size);

namespace {

// A pipe's bytes are held in memory up to this; beyond it they go to an
// unnamed temporary file, so a squeeze of any stream stays this small.
constexpr std::size_t PIPE_HELD_IN_MEMORY = 4 << 20;

// A caller's buffer as the output stream's sink: what does not fit is
// counted, so the caller learns the size needed.
struct BufferSink {
  unsigned char* data;
  std::size_t capacity;
  std::size_t size;
};

bool put_in_buffer(void* context, const unsigned char* data, std::size_t size) {
  auto* b = static_cast<BufferSink*>(context);
  if (b->size < b->capacity) {
    const std::size_t room = b->capacity - b->size;
    std::memcpy(b->data + b->size, data, size < room ? size : room);
  }
  b->size += size;
  return true;
}

bool usable_name(const char* name) {
  if (!name) return false;
  const std::size_t n = std::strlen(name);
  return n >= 1 && n < STORED_NAME_SIZE;
}

// A failed write: errno is the one the write met, whatever came after it.
vorn_status write_failed(const OutStream& out) {
  errno = out.error_code;
  return VORN_IO_ERROR;
}

// The passes and the header and trailer around them. `rewind` sets the
// input back to its first byte for the second pass. An input that is not
// the one the first pass saw is told apart from one that cannot be read.
template <typename Rewind>
vorn_status run_passes(SqueezeWork& w, const char* name, const vorn_stamp* stamp, Rewind rewind) {
  first_pass(w.engine, w.in, SqueezeProgress{});
  if (w.engine.first_pass_short) return VORN_INPUT_CHANGED;
  if (w.in.error) return VORN_IO_ERROR;
  if (!rewind()) return VORN_IO_ERROR;
  if (!write_header(w.out, w.engine.code, w.engine.checksum, name)) return write_failed(w.out);
  switch (second_pass(w.engine, w.in, w.out)) {
    case CodingResult::Done: break;
    case CodingResult::WriteFailed: return write_failed(w.out);
    case CodingResult::ReadFailed: return VORN_IO_ERROR;
    case CodingResult::InputChanged: return VORN_INPUT_CHANGED;
  }
  const DosStamp words = stamp ? DosStamp{stamp->date, stamp->time} : DosStamp{0, 0};
  if (!write_stamp_trailer(w.out, words) || !out_flush(w.out)) return write_failed(w.out);
  return VORN_OK;
}

// 0 asks for every CPU the process may run on (VORN_THREADS caps them).
std::unique_ptr<SqueezeWork> new_work(unsigned threads) {
  std::unique_ptr<SqueezeWork> w(new (std::nothrow) SqueezeWork);
  if (w) w->engine.plan.threads = threads > 0 ? threads : run_thread_count();
  return w;
}

bool write_all(int to, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(to, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies everything that `from` reads onto `to`; false on a failed read or write.
bool copy_all(int from, int to, unsigned char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = read(from, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(to, buffer, static_cast<std::size_t>(n))) return false;
  }
}

// An unnamed file in the temporary folder, gone when closed.
int unnamed_temporary() {
  const char* folder = std::getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp";
  int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string path = std::string(folder) + "/.vorn-XXXXXX";
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

// The size of what a descriptor at `start` has left to read, as the passes
// take it to choose their way (-1 when unknown).
long long size_from(int fd, off_t start) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < start) return -1;
  return static_cast<long long>(st.st_size - start);
}

vorn_status squeeze_seekable(int input_fd, off_t start, int output_fd, const char* name, const vorn_stamp* stamp,
                             unsigned threads) {
  auto w = new_work(threads);
  if (!w) return VORN_NO_MEMORY;
  in_open_descriptor(w->in, input_fd);
  w->in.size_at_open = size_from(input_fd, start);
  out_attach(w->out, output_fd);
  return run_passes(*w, name, stamp, [&] {
    if (lseek(input_fd, start, SEEK_SET) != start) return false;
    in_open_descriptor(w->in, input_fd);
    w->in.size_at_open = size_from(input_fd, start);
    return true;
  });
}

bool usable_buffers(const void* input, size_t input_size, const char* name, const void* output,
                    const size_t* output_size) {
  return (input || input_size == 0) && usable_name(name) && output && output_size;
}

vorn_status squeeze_buffer(const void* input, size_t input_size, const char* name, const vorn_stamp* stamp,
                           void* output, size_t output_capacity, size_t* output_size, unsigned threads) {
  if (!usable_buffers(input, input_size, name, output, output_size)) return VORN_BAD_ARGUMENT;
  auto w = new_work(threads);
  if (!w) return VORN_NO_MEMORY;
  return squeeze_buffer_with(*w, input, input_size, name, stamp, output, output_capacity, output_size);
}

vorn_status squeeze_fd_quietly(int input_fd, int output_fd, const char* name, const vorn_stamp* stamp,
                               unsigned threads) {
  struct stat st;
  const off_t start = lseek(input_fd, 0, SEEK_CUR);
  if (fstat(input_fd, &st) == 0 && S_ISREG(st.st_mode) && start >= 0)
    return squeeze_seekable(input_fd, start, output_fd, name, stamp, threads);

  // A pipe: read once, held in memory while it is small.
  std::unique_ptr<unsigned char[]> held(new (std::nothrow) unsigned char[PIPE_HELD_IN_MEMORY]);
  if (!held) return VORN_NO_MEMORY;
  std::size_t size = 0;
  while (size < PIPE_HELD_IN_MEMORY) {
    ssize_t n = read(input_fd, held.get() + size, PIPE_HELD_IN_MEMORY - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return VORN_IO_ERROR;
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size < PIPE_HELD_IN_MEMORY) {
    auto w = new_work(threads);
    if (!w) return VORN_NO_MEMORY;
    in_open_memory(w->in, held.get(), size);
    out_attach(w->out, output_fd);
    return run_passes(*w, name, stamp, [&] { return in_rewind(w->in); });
  }
  const int spill = unnamed_temporary();
  if (spill < 0) return VORN_IO_ERROR;
  vorn_status status = VORN_IO_ERROR;
  if (write_all(spill, held.get(), size) && copy_all(input_fd, spill, held.get(), PIPE_HELD_IN_MEMORY)) {
    held.reset();
    status =
        lseek(spill, 0, SEEK_SET) == 0 ? squeeze_seekable(spill, 0, output_fd, name, stamp, threads) : VORN_IO_ERROR;
  }
  const int saved = errno;
  close(spill);
  errno = saved;
  return status;
}

// The output may be a pipe or a socket whose reader has gone: its write
// answers EPIPE, and the SIGPIPE it raised is the library's to take.
vorn_status squeeze_fd(int input_fd, int output_fd, const char* name, const vorn_stamp* stamp, unsigned threads) {
  if (input_fd < 0 || output_fd < 0 || !usable_name(name)) return VORN_BAD_ARGUMENT;
  QuietPipe quiet;
  const vorn_status status = squeeze_fd_quietly(input_fd, output_fd, name, stamp, threads);
  if (status == VORN_IO_ERROR) quiet.failed_with(errno);
  return status;
}

}  // namespace

vorn_status squeeze_buffer_with(SqueezeWork& w, const void* input, size_t input_size, const char* name,
                                const vorn_stamp* stamp, void* output, size_t output_capacity, size_t* output_size) {
  if (!usable_buffers(input, input_size, name, output, output_size)) return VORN_BAD_ARGUMENT;
  BufferSink sink{static_cast<unsigned char*>(output), output_capacity, 0};
  in_open_memory(w.in, input_size > 0 ? input : "", input_size);
  out_attach_sink(w.out, put_in_buffer, &sink);
  const vorn_status status = run_passes(w, name, stamp, [&] { return in_rewind(w.in); });
  *output_size = sink.size;
  if (status != VORN_OK) return status;
  return sink.size > output_capacity ? VORN_OUTPUT_TOO_SMALL : VORN_OK;
}

vorn_status vorn_squeeze(const void* input, size_t input_size, const char* name, const vorn_stamp* stamp, void* output,
                         size_t output_capacity, size_t* output_size) {
  return squeeze_buffer(input, input_size, name, stamp, output, output_capacity, output_size, 1);
}

vorn_status vorn_squeeze_threads(const void* input, size_t input_size, const char* name, const vorn_stamp* stamp,
                                 void* output, size_t output_capacity, size_t* output_size, unsigned threads) {
  return squeeze_buffer(input, input_size, name, stamp, output, output_capacity, output_size, threads);
}

vorn_status vorn_squeeze_fd(int input_fd, int output_fd, const char* name, const vorn_stamp* stamp) {
  return squeeze_fd(input_fd, output_fd, name, stamp, 1);
}

vorn_status vorn_squeeze_fd_threads(int input_fd, int output_fd, const char* name, const vorn_stamp* stamp,
                                    unsigned threads) {
  return squeeze_fd(input_fd, output_fd, name, stamp, threads);
}

// The squeeze context: one SqueezeWork, allocated when the context is made
// and reused by each squeeze through it, so a run of small inputs costs no
// allocation and no fresh pages per input.
struct vorn_squeezer {
  SqueezeWork work;
};

vorn_squeezer* vorn_squeezer_new(void) {
  auto* s = new (std::nothrow) vorn_squeezer;
  if (s) s->work.engine.plan.threads = 1;  // vorn_squeeze's own: the caller's thread alone
  return s;
}

void vorn_squeezer_free(vorn_squeezer* s) { delete s; }

vorn_status vorn_squeezer_squeeze(vorn_squeezer* s, const void* input, size_t input_size, const char* name,
                                  const vorn_stamp* stamp, void* output, size_t output_capacity, size_t* output_size) {
  if (!s) return VORN_BAD_ARGUMENT;
  return squeeze_buffer_with(s->work, input, input_size, name, stamp, output, output_capacity, output_size);
}
