#include "squeezer/run_coder.h"

std::uint16_t input_checksum = 0;
std::uint8_t pre_coded_bytes[pre_coded_room(IN_BUFFER_SIZE)];

std::size_t pre_code_next_block(InFile& in, HeldRun& held, std::uint16_t& sum, bool& ended) {
  const std::uint8_t* data;
  const std::size_t size = in_take_block(in, &data);
  if (size == 0) {
    ended = true;
    return pre_code_end(held, pre_coded_bytes);
  }
  sum = static_cast<std::uint16_t>(sum + sum_bytes(data, size));
  return pre_code_block(held, data, size, pre_coded_bytes);
}

std::uint16_t sum_bytes(const std::uint8_t* data, std::size_t size) {
  // A block of at most 2^24 bytes cannot carry a 32-bit sum, so the loop
  // stays free of wrapping and vectorises; longer buffers go in pieces.
  constexpr std::size_t PIECE = std::size_t{1} << 24;
  std::uint32_t total = 0;
  for (std::size_t start = 0; start < size; start += PIECE) {
    const std::size_t end = size - start < PIECE ? size : start + PIECE;
    std::uint32_t sum = 0;
    for (std::size_t i = start; i < end; ++i) sum += data[i];
    total += sum;
  }
  return static_cast<std::uint16_t>(total);
}
