#include "squeezer/run_coder.h"

#include "platform/out_stream.h"
#include "platform/output_file.h"

std::uint16_t checksum = 0;

namespace {

// The one pre-coder. Only the state is reset per pass; the other fields are
// always set before they are read.
struct RunCoder {
  std::uint8_t state;
  std::int16_t previous;    // the last literal sent, or END_OF_INPUT
  std::int16_t look_ahead;  // the byte that ended the run, or END_OF_INPUT
  std::int16_t run_length;  // 1 to MAX_RUN, counting the literal itself
};

RunCoder g_coder = {RL_START, END_OF_INPUT, END_OF_INPUT, 1};

// Counts how often the previous byte occurs in a row from here. The byte that
// stops the count (a different byte, the end, or one copy past MAX_RUN) is
// kept as the look-ahead, so every input byte is read and summed once.
void count_run(InFile& in) {
  g_coder.run_length = 1;
  for (;;) {
    int c = read_summed_byte(in);
    g_coder.look_ahead = static_cast<std::int16_t>(c);
    if (c != g_coder.previous || g_coder.run_length >= MAX_RUN) return;
    ++g_coder.run_length;
  }
}

[[noreturn]] void bad_state() {
  out_put_text(standard_error(), "vorn: Bug - bad state\n");
  program_exit(1);
}

}  // namespace

void reset_run_coder() { g_coder.state = RL_START; }

void set_run_coder_state_for_test(std::uint8_t state) { g_coder.state = state; }

int next_run_symbol(InFile& in) {
  switch (g_coder.state) {
    case RL_START:
      g_coder.previous = static_cast<std::int16_t>(read_summed_byte(in));
      g_coder.state = RL_AFTER_LITERAL;
      return g_coder.previous;

    case RL_AFTER_LITERAL:
      // A literal 0x90 is escaped and never counted as a run, so a repeat
      // never refers to 0x90.
      if (g_coder.previous == REPEAT_MARK) {
        g_coder.state = RL_START;
        return 0x00;
      }
      if (g_coder.previous == END_OF_INPUT) return END_OF_INPUT;
      count_run(in);
      if (g_coder.run_length == 1) {
        g_coder.previous = g_coder.look_ahead;
        return g_coder.previous;
      }
      if (g_coder.run_length == 2) {
        g_coder.state = RL_HELD_BYTE;
        return g_coder.previous;
      }
      g_coder.state = RL_COUNT;
      return REPEAT_MARK;

    case RL_COUNT:
      g_coder.state = RL_HELD_BYTE;
      return g_coder.run_length;

    case RL_HELD_BYTE:
      g_coder.previous = g_coder.look_ahead;
      g_coder.state = RL_AFTER_LITERAL;
      return g_coder.previous;

    default:
      bad_state();
  }
}
