// The lines of -l, laid out as gzip -l lays out its own: a heading, one line
// per squeezed file, and a total when more than one file was listed. Sizes
// are exact (the data is decoded to count them); the ratio is the share of
// the restored size saved, negative where squeezing made the file larger.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ListedFile {
  std::uint64_t squeezed = 0;  // bytes of the squeezed file: header, code stream, trailer
  std::uint64_t restored = 0;
  bool has_stamp = false;  // a sound trailer with a valid date and time
  std::uint16_t date = 0;  // DOS date and time words, as stored
  std::uint16_t time = 0;
};

std::string list_heading();
std::string list_line(const ListedFile& file, std::string_view name);
std::string list_total(std::uint64_t squeezed, std::uint64_t restored);
