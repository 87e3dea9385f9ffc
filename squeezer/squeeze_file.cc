#include "squeezer/squeeze_file.h"

#include <cstring>
#include <new>

#include "encoder/squeeze_engine.h"
#include "format/squeezed_format.h"
#include "platform/dos/dos_open.h"
#include "platform/dos/drives.h"
#include "platform/output/output_file.h"
#include "platform/process/process.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "platform/threads/threads.h"
#include "squeezer/messages.h"

bool squeezing_to_stdout = false;

namespace {

// Program-wide, so their buffers are not on the stack and nothing is
// allocated per file.
InFile g_input;
OutputFile g_output;
SqueezeEngine g_engine;
bool g_plan_ready = false;  // the run's thread count has been looked up

// Removes the unfinished output file unless the squeeze completed.
class OutputGuard {
 public:
  explicit OutputGuard(bool active) : active_(active) {}
  ~OutputGuard() {
    if (active_) output_discard(g_output);
  }
  void release() { active_ = false; }

 private:
  bool active_;
};

// Progress and messages reach the console as they happen, so a long file
// shows how far it has come. A file that fits in one read is done in
// moments: its line goes out in one write once the file is handled.
bool g_progress_as_it_happens = true;

void say(const char* text) {
  out_put_text(standard_error(), text);
  if (g_progress_as_it_happens) out_flush(standard_error());
}

void say(const char* format, const char* name) {
  out_message(standard_error(), format, name);
  if (g_progress_as_it_happens) out_flush(standard_error());
}

}  // namespace

ThreadPlan& squeeze_thread_plan() {
  g_plan_ready = true;
  return g_engine.plan;
}

int file_stamp(int handle, DosStamp& record) { return dos_get_file_stamp(handle, record) ? 1 : -1; }

namespace {

void squeeze_one_file(const char* input_name, const char* output_name) {
  g_progress_as_it_happens = true;
  // A large file is squeezed on every CPU the run may use; the bytes are
  // the same on any number.
  if (!g_plan_ready) {
    g_engine.plan.threads = run_thread_count();
    g_plan_ready = true;
  }
  if (!in_open(g_input, input_name, NameRules::Squeezer)) {
    say("vorn: can't open %s\n", input_name);
    return;
  }
  if (squeezing_to_stdout && is_standard_output_file(in_handle(g_input))) {
    // Standard output opened on the input itself would overwrite it while
    // it is read, or append a squeezed copy to it.
    in_close(g_input);
    say("vorn: can't squeeze %s: it is standard output\n", input_name);
    return;
  }
  const long long size = in_size(g_input);
  g_progress_as_it_happens = size < 0 || size > static_cast<long long>(IN_BUFFER_SIZE);
  OutStream* out = &standard_output();
  if (!squeezing_to_stdout) {
    TargetCheck check = output_create(g_output, output_name, &g_input);
    if (check != TargetCheck::Usable) {
      say(check == TargetCheck::WrittenThisRun ? "vorn: %s was already written by this run\n"
                                               : "vorn: can't create %s\n",
          output_name);
      in_close(g_input);
      return;
    }
    out = &g_output.stream;
  }
  OutputGuard guard(!squeezing_to_stdout);

  say("reading, ");
  first_pass(g_engine, g_input, VORN_PROGRESS);
  if (g_input.error) {
    in_close(g_input);
    say("vorn: can't read %s\n", input_name);
    return;
  }

  // A file that came in one read is coded from that buffer: the output is
  // a snapshot of one read, and nothing can change between the passes.
  // Larger files are read again, and the second pass checks them.
  if (in_holds_whole_file(g_input)) {
    in_rewind(g_input);
  } else {
    in_close(g_input);
    if (!in_open(g_input, input_name, NameRules::Squeezer)) {
      say("vorn: can't open %s\n", input_name);
      return;
    }
  }
  // The stored name has no drive; what is left still ends in the name's NUL.
  if (!write_header(*out, g_engine, name_without_drive(input_name).data())) write_error_exit();
  say("squeezing, ");
  const CodingResult result = second_pass(g_engine, g_input, *out);
  if (result == CodingResult::WriteFailed) {
    // The output stays in its error state, so its trailer cannot be written
    // either: the run ends here.
    say_write_error();
    in_close(g_input);
    write_error_exit();
  }
  if (result != CodingResult::Done) {
    say(result == CodingResult::ReadFailed ? "vorn: can't read %s\n" : "vorn: %s changed while squeezing\n",
        input_name);
    in_close(g_input);
    // On standard output the header and part of the code are gone out
    // already; a stream cut there cannot be read back past this file.
    if (squeezing_to_stdout) program_exit(1);
    return;
  }
  say("done.");
  DosStamp stamp = {0, 0};
  const bool have_stamp = file_stamp(in_handle(g_input), stamp) >= 0;
  if (!have_stamp) say("vorn: Error getting filestamp.\n");
  in_close(g_input);

  // A file whose stamp could not be read carries zero words, never an
  // earlier file's stamp.
  if (!write_stamp_trailer(*out, stamp)) write_error_exit();

  if (squeezing_to_stdout) {
    if (!out_flush(*out)) write_error_exit();
    return;
  }
  bool stamp_set = true;
  if (!output_finish_data(g_output, have_stamp ? &stamp : nullptr, stamp_set) || !output_commit(g_output)) {
    write_error_exit();
  }
  guard.release();
  if (!stamp_set) say("vorn: Error setting filestamp.\n");
  if (g_output.mode_refused) {
    out_message(standard_error(), "vorn: %s: permissions not set: %s\n", output_name,
                std::strerror(g_output.mode_refused));
  }
}

}  // namespace

void squeeze_file(const char* input_name, const char* output_name) {
  out_message(standard_error(), "\nvorn: %s -> %s: ", input_name, output_name);
  try {
    squeeze_one_file(input_name, output_name);
  } catch (const std::bad_alloc&) {
    // Only the name lookups allocate; the output guard has removed the
    // unfinished output on the way out, and the next file may fare better.
    in_close(g_input);
    say("vorn: can't squeeze %s: out of memory\n", input_name);
  }
}
