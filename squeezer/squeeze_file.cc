#include "squeezer/squeeze_file.h"

#include "format/squeezed_format.h"
#include "platform/in_file.h"
#include "platform/out_stream.h"
#include "platform/output_file.h"
#include "squeezer/code_writer.h"
#include "squeezer/squeeze_passes.h"

std::int16_t to_stdout = 0;
DosStamp file_stamp_record = {0, 0};

namespace {

// Program-wide, so their buffers are not on the stack and nothing is
// allocated per file.
InFile g_input;
OutputFile g_output;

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
// shows how far it has come.
void say(const char* text) {
  out_put_text(standard_error(), text);
  out_flush(standard_error());
}

void say(const char* format, const char* name) {
  out_message(standard_error(), format, name);
  out_flush(standard_error());
}

}  // namespace

int file_stamp(int handle, int set, DosStamp& record) {
  if (set) return dos_set_file_stamp(handle, record) ? 1 : -1;
  return dos_get_file_stamp(handle, record) ? 1 : -1;
}

void squeeze_file(const char* input_name, const char* output_name) {
  out_message(standard_error(), "\nvorn: %s -> %s: ", input_name, output_name);

  if (!in_open(g_input, input_name, NameRules::Squeezer)) {
    say("vorn: can't open %s\n", input_name);
    return;
  }
  OutStream* out = &standard_output();
  if (!to_stdout) {
    if (!output_create(g_output, output_name, in_handle(g_input))) {
      say("vorn: can't create %s\n", output_name);
      in_close(g_input);
      return;
    }
    out = &g_output.stream;
  }
  OutputGuard guard(!to_stdout);

  say("reading, ");
  first_pass(g_input);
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
  write_header(*out, input_name);
  say("squeezing, ");
  const CodingResult result = second_pass(g_input, *out);
  if (result == CodingResult::WriteFailed) {
    // The output stays in its error state, so its trailer cannot be written
    // either: the run ends here.
    say("vorn: write error\n");
    in_close(g_input);
    write_error_exit();
  }
  if (result != CodingResult::Done) {
    say(result == CodingResult::ReadFailed ? "vorn: can't read %s\n" : "vorn: %s changed while squeezing\n",
        input_name);
    in_close(g_input);
    return;
  }
  say("done.");
  bool have_stamp = false;
  DosStamp stamp = {0, 0};
  if (file_stamp(in_handle(g_input), 0, file_stamp_record) < 0) {
    say("vorn: Error getting filestamp.\n");
  } else {
    have_stamp = true;
    stamp = file_stamp_record;
  }
  in_close(g_input);

  // A file whose stamp could not be read carries zero words, never an
  // earlier file's stamp.
  write_stamp_trailer(*out, stamp);

  if (to_stdout) {
    if (!out_flush(*out)) {
      say("vorn: write error\n");
      program_exit(1);
    }
    return;
  }
  guard.release();
  if (!output_commit(g_output)) {
    say("vorn: write error\n");
    program_exit(1);
  }
  if (have_stamp && !output_set_stamp(g_output, stamp)) say("vorn: Error setting filestamp.\n");
}
