// Decoding on several threads (decoder/parallel_decode.h) against decode_block on
// one, for a squeezed file in memory: restored bytes, their sum, the status
// and where the input stands after must all be the same. Shared by the unit
// tests and the decoder fuzz target.
#pragma once

#include <memory>
#include <string>

#include "decoder/code_stream.h"
#include "decoder/parallel_decode.h"
#include "decoder/squeezed_header.h"
#include "format/squeezed_format.h"
#include "platform/streams/in_file.h"

namespace parallel_reference {

struct Decoded {
  std::string bytes;
  DecodeStatus status = DecodeStatus::More;
  std::uint16_t sum = 0;
  long long offset = 0;  // where the input stands after
  int next = 0;          // the byte read there
  bool taken = false;    // the threads took the file
};

struct DecodeSetup {
  ReadMode mode = ReadMode::Strict;
  RestoredForm form = RestoredForm::Raw;
  int last_byte = 0;  // lenient: what an earlier file left to copy
};

class Collect : public RestoredSink {
 public:
  explicit Collect(std::string& into) : into_(into) {}
  bool put(const unsigned char* bytes, std::size_t size) override {
    into_.append(reinterpret_cast<const char*>(bytes), size);
    return true;
  }

 private:
  std::string& into_;
};

// Decodes the squeezed file in `in` on one thread, or on `threads` with
// `settings`; parallel must take the file.
inline Decoded decode(InFile& in, const DecodeSetup& setup, unsigned threads, const ParallelSettings& settings) {
  static auto header = std::make_unique<SqueezedHeader>();
  static auto decoder = std::make_unique<Decoder>();
  static unsigned char block[5000];
  Decoded d;
  if (read_squeezed_header(in, setup.mode, *header) != HeaderStatus::Squeezed) {
    d.status = DecodeStatus::ReadError;
    d.offset = -1;
    return d;
  }
  decoder->last_byte = setup.last_byte;
  start_code_stream(*decoder, *header, setup.mode, in, setup.form);
  if (threads > 1) {
    Collect sink(d.bytes);
    ParallelOutcome o;
    d.taken = decode_in_parallel(*decoder, *header, in, threads, sink, o, settings);
    if (o.restored != d.bytes.size()) d.offset = -2;
    d.status = o.status;
    d.sum = o.sum;
    if (decode_block(*decoder, in, block, sizeof block).status != d.status) d.offset = -3;
  } else {
    DecodeResult r{0, DecodeStatus::More};
    while (r.status == DecodeStatus::More) {
      r = decode_block(*decoder, in, block, sizeof block);
      d.bytes.append(reinterpret_cast<const char*>(block), r.count);
    }
    d.status = r.status;
    d.sum = add_to_sum(0, reinterpret_cast<const std::uint8_t*>(d.bytes.data()), d.bytes.size());
  }
  d.offset = in.buffer_offset + static_cast<long long>(in.pos);
  d.next = in_get(in);
  return d;
}

inline std::string compare(const std::string& file, const DecodeSetup& setup, unsigned threads,
                           const ParallelSettings& settings) {
  InFile* in = new InFile;
  std::unique_ptr<InFile> owner(in);
  in_open_memory(*in, file.data(), file.size());
  const Decoded one = decode(*in, setup, 1, settings);
  in_open_memory(*in, file.data(), file.size());
  const Decoded many = decode(*in, setup, threads, settings);
  if (!many.taken) return "the threads did not take the file";
  if (many.bytes != one.bytes) {
    std::size_t at = 0;
    while (at < many.bytes.size() && at < one.bytes.size() && many.bytes[at] == one.bytes[at]) ++at;
    return "bytes differ from " + std::to_string(at) + " (" + std::to_string(many.bytes.size()) + " against " +
           std::to_string(one.bytes.size()) + ")";
  }
  if (many.status != one.status)
    return "status " + std::to_string(int(many.status)) + " against " + std::to_string(int(one.status));
  if (many.sum != one.sum) return "sum";
  if (many.offset != one.offset)
    return "input at " + std::to_string(many.offset) + " against " + std::to_string(one.offset);
  if (many.next != one.next) return "next byte";
  return "";
}

}  // namespace parallel_reference
