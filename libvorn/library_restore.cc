// The restore calls: one member from a buffer or a descriptor, or every
// member of a stream, with the checks that unvorn makes.
#include "libvorn/library_restore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "decoder/member_restore.h"
#include "format/dos_stamp.h"
#include "libvorn/sink_blocks.h"
#include "libvorn/vorn.h"
#include "platform/threads/threads.h"

namespace {

// All that one restore needs, on the heap: the decoder's table and the
// buffers are too large for a caller's thread stack. `stage` joins the
// threads' pieces into the blocks one thread hands on.
struct RestoreWork {
  InFile in;
  SqueezedHeader header;
  MemberWork member;
  unsigned char stage[SINK_BLOCK_SIZE];
};

std::unique_ptr<RestoreWork> new_work() { return std::unique_ptr<RestoreWork>(new (std::nothrow) RestoreWork); }

long long offset(const InFile& in) { return in.buffer_offset + static_cast<long long>(in.pos); }

vorn_status header_status(HeaderStatus status) {
  switch (status) {
    case HeaderStatus::Squeezed: return VORN_OK;
    case HeaderStatus::NoInput:
    case HeaderStatus::NotSqueezed: return VORN_NOT_SQUEEZED;
    case HeaderStatus::ReadError: return VORN_IO_ERROR;
    case HeaderStatus::Truncated:
    case HeaderStatus::NameTooLong:
    case HeaderStatus::BadTreeSize:
    case HeaderStatus::BadTree: break;
  }
  return VORN_DAMAGED;
}

}  // namespace

void describe_header(const char* stored_name, std::uint16_t checksum, vorn_member& m) {
  m = vorn_member{};
  std::memcpy(m.name, stored_name, STORED_NAME_SIZE);
  m.checksum = checksum;
}

void describe_trailer(const StampTrailer& trailer, vorn_member& m) {
  m.has_stamp = 0;
  m.stamp = {0, 0};
  if (trailer.status != TrailerStatus::Sound || !dos_stamp_is_valid(DosStamp{trailer.date, trailer.time})) return;
  m.has_stamp = 1;
  m.stamp = {trailer.date, trailer.time};
}

namespace {

// Restores the member whose header begins at the input's position. `m`
// says what was found; its squeezed_size is set wherever the member's end
// is known. More than one thread decodes a large member at once.
vorn_status restore_one(RestoreWork& w, vorn_sink sink, void* context, vorn_member& m,
                        vorn_member_callback on_member = nullptr, unsigned threads = 1) {
  const long long start = offset(w.in);
  m = vorn_member{};
  const vorn_status header = header_status(read_squeezed_header(w.in, ReadMode::Strict, w.header));
  if (header != VORN_OK) return header;
  describe_header(w.header.stored_name, w.header.checksum, m);
  if (on_member && on_member(context, &m) != 0) return VORN_IO_ERROR;

  SinkBytes bytes(sink, context, w.stage);
  MemberOptions options;
  options.threads = threads;
  const MemberResult r = restore_member_body(w.member, w.header, w.in, options, bytes);
  if (r.stopped() || !bytes.finish()) {
    m.restored_size = bytes.given();
    return VORN_IO_ERROR;
  }
  m.restored_size = r.restored;
  if (r.status == DecodeStatus::ReadError) return VORN_IO_ERROR;
  if (r.status != DecodeStatus::End) return VORN_DAMAGED;
  describe_trailer(r.trailer, m);
  if (w.in.error) return VORN_IO_ERROR;
  m.squeezed_size = static_cast<std::size_t>(offset(w.in) - start);
  return r.sum == w.header.checksum ? VORN_OK : VORN_DAMAGED;
}

bool seekable(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0;
}

// After the last member: nothing, or only NUL and 0x1A padding, is a sound end.
vorn_status after_last_member(InFile& in) {
  for (int c = in_get(in); c != END_OF_INPUT; c = in_get(in))
    if (c != 0 && c != 0x1A) return VORN_TRAILING_DATA;
  return in.error ? VORN_IO_ERROR : VORN_OK;
}

}  // namespace

vorn_status vorn_inspect(const void* input, size_t input_size, vorn_member* member) {
  if ((!input && input_size > 0) || !member) return VORN_BAD_ARGUMENT;
  auto w = new_work();
  if (!w) return VORN_NO_MEMORY;
  in_open_memory(w->in, input_size > 0 ? input : "", input_size);
  *member = vorn_member{};
  const vorn_status status = header_status(read_squeezed_header(w->in, ReadMode::Strict, w->header));
  if (status == VORN_OK) describe_header(w->header.stored_name, w->header.checksum, *member);
  return status;
}

vorn_status vorn_restore(const void* input, size_t input_size, vorn_sink sink, void* context, vorn_member* member) {
  if ((!input && input_size > 0) || !sink) return VORN_BAD_ARGUMENT;
  auto w = new_work();
  if (!w) return VORN_NO_MEMORY;
  in_open_memory(w->in, input_size > 0 ? input : "", input_size);
  vorn_member m;
  const vorn_status status = restore_one(*w, sink, context, m);
  if (member) *member = m;
  return status;
}

vorn_status vorn_restore_fd(int input_fd, vorn_sink sink, void* context, vorn_member* member) {
  return vorn_restore_fd_threads(input_fd, sink, context, member, 1);
}

vorn_status vorn_restore_fd_threads(int input_fd, vorn_sink sink, void* context, vorn_member* member,
                                    unsigned threads) {
  if (input_fd < 0 || !sink) return VORN_BAD_ARGUMENT;
  if (threads == 0) threads = run_thread_count();
  auto w = new_work();
  if (!w) return VORN_NO_MEMORY;
  const bool can_seek = seekable(input_fd);
  const off_t start = can_seek ? lseek(input_fd, 0, SEEK_CUR) : 0;
  in_open_descriptor(w->in, input_fd);
  vorn_member m;
  const vorn_status status = restore_one(*w, sink, context, m, nullptr, threads);
  // The input was read ahead of where the restore stopped, by as much as
  // its buffers or threads took: the offset goes to the member's end, or
  // where that is not known, back to where the call found it.
  if (can_seek) {
    const int saved = errno;
    lseek(input_fd, start + static_cast<off_t>(m.squeezed_size), SEEK_SET);
    errno = saved;
  }
  if (member) *member = m;
  return status;
}

vorn_status vorn_restore_stream_fd(int input_fd, vorn_member_callback on_member, vorn_sink sink, void* context,
                                   size_t* members) {
  if (members) *members = 0;
  if (input_fd < 0 || !sink) return VORN_BAD_ARGUMENT;
  auto w = new_work();
  if (!w) return VORN_NO_MEMORY;
  in_open_descriptor(w->in, input_fd);
  for (std::size_t done = 0;; ++done) {
    int next = in_get(w->in);
    if (next == END_OF_INPUT && done > 0) return w->in.error ? VORN_IO_ERROR : VORN_OK;
    if (next != END_OF_INPUT) --w->in.pos;  // the byte came from the buffer just now
    if (done > 0 && next != (MAGIC_SQUEEZED & 0xFF)) return after_last_member(w->in);
    vorn_member m;
    const vorn_status status = restore_one(*w, sink, context, m, on_member);
    // Bytes after the members that begin no squeezed file, as unvorn takes them.
    if (status == VORN_NOT_SQUEEZED && done > 0) return VORN_TRAILING_DATA;
    if (status != VORN_OK) return status;
    if (members) *members = done + 1;
  }
}
