#include "restorer/restore_member.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "decoder/member_restore.h"
#include "format/file_names.h"
#include "platform/dos/file_stamp.h"
#include "platform/process/process.h"
#include "platform/threads/threads.h"
#include "restorer/report.h"
#include "restorer/restore_target.h"

namespace {

// The run's fixed working state: one squeezed file at a time.
MemberWork g_work;

// A failed write: the sink is dropped after its message, and decoding goes
// on, so the input stays in step.
void drop_sink(RestoreRun& run, Target& t) {
  if (t.sink == Sink::File) {
    report_error(t.shown, host_error_text(target_output().stream.error_code));
    host_output_discard(target_output());
  } else if (t.sink == Sink::Stdout) {
    report_stdout_error(standard_output().error_code);
    run.stdout_failed = true;
  }
  t.sink = Sink::None;
}

OutStream* stream_of(const Target& t) {
  if (t.sink == Sink::File) return &target_output().stream;
  if (t.sink == Sink::Stdout) return &standard_output();
  return nullptr;
}

// Hands a block to the sink.
void put_block(RestoreRun& run, Target& t, const unsigned char* bytes, std::size_t count) {
  OutStream* out = stream_of(t);
  if (out && !out_put_large(*out, bytes, count)) drop_sink(run, t);
}

// Restored bytes, a block at a time or from the run's threads, to the sink.
class MemberBytes : public MemberSink {
 public:
  MemberBytes(RestoreRun& run, Target& t, InputFile& input, long long start)
      : shown_(start), run_(run), t_(t), input_(input) {}
  bool put(const unsigned char* bytes, std::size_t size) override {
    put_block(run_, t_, bytes, size);
    return true;  // a failed sink is dropped; decoding goes on as for one thread
  }
  // Chunks are larger than a percent of a few megabytes: the line still
  // passes every percent on the way, as with one thread.
  void reached(long long input_offset) override {
    for (long long at = shown_ + STEP; at < input_offset; at += STEP) progress_update(*input_.progress, at);
    progress_update(*input_.progress, input_offset);
    shown_ = input_offset;
  }
  void block_done(long long input_offset) override { progress_update(*input_.progress, input_offset); }
  // A regular file, ours or standard output, is written by the threads at
  // the bytes' offsets.
  int positional(long long& at) override {
    OutStream* out = stream_of(t_);
    return out ? out_positional(*out, at) : -1;
  }
  void positional_done(int error, long long end) override {
    OutStream* out = stream_of(t_);
    if (!out) return;
    out_positioned(*out, end, error);
    if (error != 0) drop_sink(run_, t_);
  }

 private:
  static constexpr long long STEP = 32 * 1024;
  long long shown_ = 0;
  RestoreRun& run_;
  Target& t_;
  InputFile& input_;
};

void warn_trailer(const std::string& label, const StampTrailer& trailer, Mode mode) {
  std::string text = trailer_warning_text(trailer.status);
  if (mode == Mode::Restore) text += "; time not set";
  report_warning(label, text);
}

void list_member(RestoreRun& run, const SqueezedHeader& header, const ListedFile& f) {
  std::string text;
  if (run.listed == 0) text = list_heading();
  text += list_line(f, shown_name(header.stored_name));
  if (!out_put_bytes(standard_output(), text.data(), text.size()) && !run.stdout_failed) {
    report_stdout_error(standard_output().error_code);
    run.stdout_failed = true;
  }
  ++run.listed;
  run.listed_squeezed += f.squeezed;
  run.listed_restored += f.restored;
}

// A damaged member: without --salvage its bytes are dropped with the
// temporary file. With it, what decoded (all of it for a checksum mismatch)
// is kept under the restored name with ".damaged" added, never replacing
// anything; on standard output the bytes have gone out already.
void salvage_or_discard(RestoreRun& run, Target& t, const std::string& label, const std::string& what,
                        std::uint64_t restored) {
  const bool salvaging = run.options->salvage && (t.sink == Sink::File || t.sink == Sink::Stdout);
  if (!salvaging) {
    if (t.sink == Sink::File) host_output_discard(target_output());
    report_error(label, what);
    return;
  }
  std::string where = "stdout";
  if (t.sink == Sink::File) {
    Target salvaged = t;
    salvaged.name += ".damaged";
    salvaged.shown += ".damaged";
    if (host_target_state(run.folder_fd, salvaged.name.c_str(), -1) != TargetState::Absent) {
      host_output_discard(target_output());
      report_error(label, what);
      report_error(salvaged.shown, "already exists; nothing salvaged");
      return;
    }
    if (!commit_target(run, salvaged, StampTrailer{}, 0, false)) {
      report_error(label, what);
      return;
    }
    where = salvaged.shown;
  }
  report_error(label, "damaged (" + what + "); " + std::to_string(restored) + (restored == 1 ? " byte" : " bytes") +
                          " salvaged to " + where);
}

}  // namespace

bool restore_member(RestoreRun& run, InputFile& input, const SqueezedHeader& header, long long start) {
  const Options& o = *run.options;
  std::string label = member_label(input, header.stored_name);
  Target t;
  if (run.mode == Mode::Restore)
    t = choose_target(run, input, header.stored_name);
  else if (run.mode == Mode::ToStdout)
    t.sink = Sink::Stdout;

  MemberBytes bytes(run, t, input, start);
  static const unsigned run_threads = run_thread_count();  // asked once, not per member
  MemberOptions options;
  options.threads = o.threads > 0 ? o.threads : run_threads;
  const MemberResult r = restore_member_body(g_work, header, *input.in, options, bytes);
  const std::uint64_t restored = r.restored;
  const std::uint16_t sum = r.sum;

  if (r.status != DecodeStatus::End) {
    salvage_or_discard(run, t, label, decode_failure_text(r.status), restored);
    return false;
  }
  StampTrailer trailer = r.trailer;
  long long seconds = 0;
  if (trailer.status == TrailerStatus::Sound && !unix_from_dos_stamp({trailer.date, trailer.time}, seconds))
    trailer.status = TrailerStatus::BadDate;
  if (sum != header.checksum) {
    char what[64];
    checksum_failure_text(what, sizeof what, header.checksum, sum);
    salvage_or_discard(run, t, label, what, restored);
    return true;
  }
  // A warning waits until its file is in place, so nothing said on the way
  // can come between a sound restore and its file.
  if (trailer_is_faulty(trailer) && run.mode != Mode::Restore) warn_trailer(label, trailer, run.mode);

  bool placed = false;
  switch (run.mode) {
    case Mode::Restore:
      if (t.sink != Sink::File) return true;
      placed = commit_target(run, t, trailer, seconds, o.force);
      if (trailer_is_faulty(trailer)) warn_trailer(label, trailer, run.mode);
      // Only what was done is reported.
      if (o.verbose && placed) report_note(label + " -> " + t.shown);
      break;
    case Mode::List: {
      ListedFile f;
      f.squeezed = static_cast<std::uint64_t>(input_offset(*input.in) - start);
      f.restored = restored;
      f.has_stamp = trailer.status == TrailerStatus::Sound;
      f.date = trailer.date;
      f.time = trailer.time;
      list_member(run, header, f);
      break;
    }
    case Mode::Test:
      if (o.verbose) report_note(label + ": OK");
      break;
    case Mode::ToStdout: break;
  }
  return true;
}
