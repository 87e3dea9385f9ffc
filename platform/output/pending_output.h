// The unfinished output file of vorn, at most one at a time. The fatal exits
// (program_exit) and the signals that end the program remove it, so an
// interrupted run leaves nothing behind but what existed before.
#pragma once

#include <string>

// Records the temporary file being written; a path too long to record is
// not removed on a signal (the output guard still removes it).
void set_pending_output(const std::string& path);

// Forgets it: it was renamed into place or removed.
void clear_pending_output();

// Removes the recorded file, if any; safe inside a signal handler.
void remove_pending_output();

// Has the signals that end a run (ENDING_SIGNALS of held_signals.h: SIGINT,
// SIGTERM, SIGHUP, SIGPIPE, SIGXCPU and the timer and user signals) remove
// the pending file before they end the program as they would have. A signal that the caller set to
// be ignored stays ignored (nohup must keep working).
void install_output_cleanup();
