// The writer of a squeezed file's header and code stream, and the two
// writers that end the program on a failed write.
//
// The header is magic, checksum, stored name, node count and the decode tree
// (the inner nodes of the analysis, root first). The code stream is produced
// a byte at a time by the packer, which pulls pre-coded bytes as it needs
// them and packs their codes least significant bit first.
#pragma once

#include <cstdint>

#include "platform/in_file.h"
#include "platform/out_stream.h"

// Writes one byte. When the write fails and the stream is in its error state:
// "vorn: write error\n" on standard error and program_exit(1), which also
// removes a pending unfinished output file.
void put_byte_or_exit(OutStream& out, int byte);

// Writes a word low byte first. When the stream is then in its error state:
// "vorn: write error\n" on standard error and program_exit(1).
void put_word_or_exit(OutStream& out, std::uint16_t word);

// Writes the header for the analysed file: MAGIC_SQUEEZED, the checksum of
// the first pass, the name without a drive prefix and its NUL, the node count
// and the node records. Ends the program like put_byte_or_exit on failure.
void write_header(OutStream& out, const char* name);

// Puts the packer at the start of a code stream and clears its report of
// uncoded symbols. analyze_input ends with it.
void reset_packer();

// The next byte of the code stream, 0 to 255, or END_OF_INPUT after the last
// one (and at every call after).
int next_packed_byte(InFile& in);

// True when the pass since reset_packer met a symbol that has no code. That
// happens only when the input changed after the analysis; such a symbol adds
// no bits, so the code stream does not restore the input and must be refused.
bool packer_met_uncoded_symbol();
