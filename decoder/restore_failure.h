// Why a strict restore stops, in the words unvorn reports and the library
// gives as a reason: one text for each failure, kept in one place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/code_stream.h"
#include "decoder/squeezed_header.h"

// A header that could not be read; "" for Squeezed.
const char* header_failure_text(HeaderStatus status);

// A code stream that did not reach its end symbol; "" for More, End and NeedsInput.
const char* decode_failure_text(DecodeStatus status);

// "checksum mismatch: stored 0x1234, restored 0x5678", into `text`.
void checksum_failure_text(char* text, std::size_t size, std::uint16_t stored, std::uint16_t restored);

// Bytes after the members that are neither padding nor a member.
constexpr const char* TRAILING_DATA_TEXT = "trailing garbage ignored";
