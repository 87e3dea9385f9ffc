// The whole unvorn run: its command line, then each input in turn, each
// holding one or more squeezed files one after another.
#pragma once

#include "restorer/options.h"

// Runs unvorn with the program's arguments; the exit status (0, 1 or 2).
int run_restorer(int argc, char** argv);
