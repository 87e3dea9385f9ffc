// Counting the pre-coded symbols of a whole input, a block at a time.
#pragma once

#include <array>
#include <cstdint>

#include "format/squeezed_format.h"
#include "platform/in_file.h"

// Reads the input to its end through the pre-coder, adds every raw byte to
// input_checksum and gives each symbol's count, stopped at 65535, with 1 for
// EOF_SYMBOL: the leaf weights the code is built from.
void count_symbols(InFile& in, std::array<std::uint16_t, SYMBOL_COUNT>& counts);
