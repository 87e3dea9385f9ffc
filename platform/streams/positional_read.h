// Reading a descriptor at an offset of one's own, as the threads of one
// large file do: pread moves no shared offset, so many threads read one
// descriptor at once.
#pragma once

#include <cstddef>

// Reads `size` bytes at `offset` of `fd` into `into`, again where a signal
// cut a read short, until all are read or the file ends; answers the bytes
// read and sets `error` when a read failed.
std::size_t read_fully_at(int fd, long long offset, void* into, std::size_t size, bool& error);
