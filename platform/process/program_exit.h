// How vorn and type end at once, once they have started work (unvorn
// always returns its status from main).
#pragma once

// Flushes the standard streams, removes a pending unfinished output file
// (platform/output/pending_output.h) and exits with the status.
[[noreturn]] void program_exit(int status);
