/*
 * Turns the statuses of the header reader and the code-stream decoder into fixed texts, and
 * formats the one text that carries numbers into the caller's buffer.
 */
#include "decoder/restore_failure.h"

#include <cstdio>

const char* header_failure_text(HeaderStatus status) {
  switch (status) {
    case HeaderStatus::Squeezed: return "";
    // An input without a single byte gets the same words as one with the wrong magic.
    case HeaderStatus::NoInput:
    case HeaderStatus::NotSqueezed: return "not in squeezed format";
    case HeaderStatus::Truncated: return "truncated header";
    case HeaderStatus::NameTooLong: return "stored name longer than 127 bytes";
    case HeaderStatus::BadTreeSize: return "invalid decode tree size";
    case HeaderStatus::BadTree: return "invalid decode tree";
    case HeaderStatus::ReadError: break;
  }
  return "read error";
}

const char* decode_failure_text(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::DataEnded: return "truncated code stream";
    case DecodeStatus::RepeatAtStart: return "repeat before the first byte";
    case DecodeStatus::ReadError: return "read error";
    case DecodeStatus::More:
    case DecodeStatus::End:
    case DecodeStatus::NeedsInput: break;
  }
  return "";
}

void checksum_failure_text(char* text, std::size_t size, std::uint16_t stored, std::uint16_t restored) {
  // The full text takes 50 bytes with its NUL; snprintf cuts it to fit a smaller `size`, still
  // NUL-ended unless `size` is 0.
  std::snprintf(text, size, "checksum mismatch: stored 0x%04x, restored 0x%04x", static_cast<unsigned>(stored),
                static_cast<unsigned>(restored));
}
