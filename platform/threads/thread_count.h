// How many threads a run may put on one large file: the CPUs that the
// process may run on (its affinity mask), capped by VORN_THREADS where
// that holds a positive number. The setting is the host's knob, like
// DOS_DRIVE_B: it changes no byte of any output, only how fast it comes.
#pragma once

#include <string_view>

// At least 1.
unsigned run_thread_count();

// The count a VORN_THREADS or -T value asks for; 0 when the text is not a
// positive whole number (the variable is then ignored, -T refuses it).
unsigned parse_thread_count(std::string_view text);
