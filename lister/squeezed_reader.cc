#include "lister/squeezed_reader.h"

#include <string>

#include "decode_threads/parallel_decode.h"
#include "decoder/code_stream.h"
#include "decoder/squeezed_header.h"
#include "format/file_names.h"
#include "platform/process/process.h"
#include "platform/streams/out_stream.h"
#include "platform/threads/thread_count.h"

namespace {

// Program-wide, constant-initialised: the decoder carries the last restored
// byte from one file to the next, and neither is allocated per file.
Decoder g_decoder;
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

// Restored bytes of a large file, from the run's threads, to standard output.
class ListedBytes : public RestoredSink {
 public:
  bool put(const unsigned char* bytes, std::size_t size) override {
    return out_put_large(standard_output(), bytes, size);
  }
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
  start_code_stream(g_decoder, g_header, ReadMode::Lenient, in, RestoredForm::Text);
  OutStream& out = standard_output();
  ListedBytes listed;
  ParallelOutcome outcome;
  static const unsigned run_threads = run_thread_count();  // asked once, not per file
  if (decode_in_parallel(g_decoder, g_header, in, run_threads, listed, outcome)) {
    in_close(in);
    if (outcome.stopped || !out_flush(out)) exit_on_write_error();
    if (outcome.status == DecodeStatus::ReadError) {
      report_message("Can't read %s\n", name);
      return ListResult::FAILED;
    }
    return ListResult::LISTED;
  }
  // Restored straight into the stream's buffer, each LF already as CR LF,
  // so no byte is copied twice.
  DecodeResult r;
  do {
    if (OUT_BUFFER_SIZE - out.used < MIN_DECODE_ROOM && !out_flush(out)) exit_on_write_error();
    r = decode_block(g_decoder, in, out.buffer + out.used, OUT_BUFFER_SIZE - out.used);
    out.used += r.count;
  } while (r.status == DecodeStatus::More);
  in_close(in);
  if (!out_flush(out)) exit_on_write_error();
  if (r.status == DecodeStatus::ReadError) {
    report_message("Can't read %s\n", name);
    return ListResult::FAILED;
  }
  return ListResult::LISTED;
}
