// What both fuzz targets need around the code under test: scratch files in
// memory-backed storage, and standard streams that go nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A new file holding `data`, named uniquely for this process; the caller
// removes it (remove_scratch_file) as soon as it is open, so a crash leaves
// nothing behind.
std::string write_scratch_file(const std::uint8_t* data, std::size_t size);
void remove_scratch_file(const std::string& path);

// An anonymous read-write file (already removed from its folder).
int anonymous_file();

// Everything in an open file from its first byte.
std::string read_all(int fd);

// Empties an open file and puts its position at the start.
void empty_file(int fd);

// Points standard output and standard error at /dev/null.
void discard_standard_streams();

// Writes a message on the real standard error and aborts, so the fuzzer
// records the input as a crash.
[[noreturn]] void fail_loudly(const char* what);
