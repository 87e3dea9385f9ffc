// Counting the pre-coded symbols of a whole input, a block at a time.
#pragma once

#include "platform/in_file.h"

// Reads the input to its end through the pre-coder, adds every raw byte to
// input_checksum and sets the leaf weights of the node table: each symbol's
// count, stopped at 65535, and 1 for EOF_SYMBOL. The other weights are left
// as they are (clear_tree has made them 0).
void count_symbols(InFile& in);
