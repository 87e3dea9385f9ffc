// The writers of a squeezed file's header and stamp trailer, and the two
// writers that end the program on a failed write.
//
// The header is magic, checksum, stored name, node count and the decode tree
// (the inner nodes of the analysis, root first); the code stream between
// them comes from the packer (code_packer.h).
#pragma once

#include <cstdint>

#include "platform/file_stamp.h"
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

// Writes the stamp trailer: MAGIC_STAMP, the date word, the time word and
// the check word. Ends the program like put_word_or_exit on failure.
void write_stamp_trailer(OutStream& out, const DosStamp& stamp);

// "vorn: write error\n" on standard error and program_exit(1).
[[noreturn]] void write_error_exit();
