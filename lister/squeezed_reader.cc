#include "lister/squeezed_reader.h"

#include <string>

#include "decoder/member_restore.h"
#include "decoder/squeezed_header.h"
#include "format/file_names.h"
#include "platform/process/process.h"
#include "platform/streams/out_stream.h"
#include "platform/threads/threads.h"

namespace {

// Program-wide, constant-initialised: the decoder carries the last restored
// byte from one file to the next, and neither is allocated per file.
MemberWork g_work;
SqueezedHeader g_header;

// Room below which the output buffer is written out before decoding on:
// enough for the decoder's table loop to run.
constexpr std::size_t MIN_DECODE_ROOM = 64;

// Closes the input and reports a failed read.
ListResult fail_reading(InFile& in, const char* name) {
  in_close(in);
  report_message("Can't read %s\n", name);
  return ListResult::FAILED;
}

// Closes the input after a header that cannot be listed.
ListResult refuse(InFile& in, const char* format, const char* name) {
  in_close(in);
  report_message(format, name);
  return ListResult::FAILED;
}

// Not a squeezed file: back to the first byte for the plain listing. A stream
// that cannot be set back (a device past its first buffer) cannot be listed.
ListResult back_to_plain(InFile& in, const char* name) {
  if (in_rewind(in)) return ListResult::LIST_PLAIN;
  return fail_reading(in, name);
}

// The stored name as it may be shown: on a terminal its control characters
// become '?' (shown_text), so a crafted file cannot send escape sequences to
// the user's screen. Elsewhere the name is passed on byte for byte.
std::string shown_stored_name(const char* stored) {
  return standard_error_is_terminal() ? shown_text(stored) : std::string(stored);
}

// Restored bytes to standard output: those of a large file from the run's
// threads, the others decoded straight into the stream's buffer, each LF
// already as CR LF, so no byte is copied twice.
class ListedBytes : public MemberSink {
 public:
  bool put(const unsigned char* bytes, std::size_t size) override {
    return out_put_large(standard_output(), bytes, size);
  }
  std::size_t lend(unsigned char** room) override {
    OutStream& out = standard_output();
    if (OUT_BUFFER_SIZE - out.used < MIN_DECODE_ROOM && !out_flush(out)) exit_on_write_error();
    *room = out.buffer + out.used;
    return OUT_BUFFER_SIZE - out.used;
  }
  void placed(std::size_t size) override { standard_output().used += size; }
};

}  // namespace

ListResult list_squeezed(InFile& in, const char* name) {
  switch (read_squeezed_header(in, ReadMode::Lenient, g_header)) {
    case HeaderStatus::Squeezed: break;
    case HeaderStatus::BadTreeSize: return refuse(in, "%s has invalid decode tree size\n", name);
    case HeaderStatus::BadTree: return refuse(in, "%s has invalid decode tree\n", name);
    case HeaderStatus::ReadError: return fail_reading(in, name);
    default:  // no magic, or the file ends inside the stored name
      return back_to_plain(in, name);
  }

  report_message("\n%s -> %s\n\n", name, shown_stored_name(g_header.stored_name).c_str());
  ListedBytes listed;
  static const unsigned run_threads = run_thread_count();  // asked once, not per file
  MemberOptions options;
  options.mode = ReadMode::Lenient;
  options.form = RestoredForm::Text;
  options.threads = run_threads;
  options.trailer = false;  // type lists the bytes only
  const MemberResult r = restore_member_body(g_work, g_header, in, options, listed);
  in_close(in);
  if (r.stopped() || !out_flush(standard_output())) exit_on_write_error();
  if (r.status == DecodeStatus::ReadError) {
    report_message("Can't read %s\n", name);
    return ListResult::FAILED;
  }
  return ListResult::LISTED;
}
