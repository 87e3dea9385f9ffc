#include "squeezer/run_coder.h"

#include "platform/out_stream.h"
#include "platform/program_exit.h"

std::uint16_t checksum = 0;
RunCoder run_coder = {RL_START, END_OF_INPUT, END_OF_INPUT, 1};

void reset_run_coder() { run_coder.state = RL_START; }

void set_run_coder_state_for_test(std::uint8_t state) { run_coder.state = state; }

void run_coder_bad_state() {
  out_put_text(standard_error(), "vorn: Bug - bad state\n");
  program_exit(1);
}
