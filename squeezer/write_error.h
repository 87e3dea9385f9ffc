// The fatal write errors of vorn: a header or trailer that could not be
// written ends the run at once.
#pragma once

#include <cstdint>

#include "platform/streams/out_stream.h"

// Writes one byte. When the write fails and the stream is in its error state:
// "vorn: write error\n" on standard error and program_exit(1), which also
// removes a pending unfinished output file.
void put_byte_or_exit(OutStream& out, int byte);

// Writes a word low byte first. When the stream is then in its error state:
// "vorn: write error\n" on standard error and program_exit(1).
void put_word_or_exit(OutStream& out, std::uint16_t word);

// "vorn: write error\n" on standard error: the one place that says it.
void say_write_error();

// say_write_error() and program_exit(1).
[[noreturn]] void write_error_exit();
