// The one way both programs end once they have started work.
#pragma once

// Flushes the standard streams, removes a pending unfinished output file
// (pending_output.h) and exits with the status.
[[noreturn]] void program_exit(int status);
