// What the open step, the squeezed-file reader and the plain listing answer.
#pragma once

// The two listing paths of the lister, beside listed and failed.
enum class ListResult {
  LISTED,              // listed; the input is closed
  FAILED,              // reported on standard error; nothing is left open
  LIST_SQUEEZE_FIRST,  // open: offer it to list_squeezed first
  LIST_PLAIN,          // not squeezed: the input is open, back at its first byte
};
