#include "encoder/chunk_passes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "encoder/chunk_joiner.h"
#include "encoder/chunk_pipeline.h"
#include "encoder/chunk_work.h"
#include "encoder/code_packer.h"
#include "format/squeezed_format.h"
#include "platform/streams/block_reservation.h"

using chunk_passes::count_chunk;
using chunk_passes::Joiner;
using chunk_passes::pack_chunk;
using chunk_passes::Pipeline;
using chunk_passes::release_pages;
using chunk_passes::Slot;
using chunk_passes::Worker;

namespace {

// Where the stream would begin in the output when the output is a regular
// file written by position (not appended to, nor shared with standard
// output or error): what is written there now plus what is buffered. -1
// otherwise: the chunks are then joined through the buffer.
long long in_place_base(const OutStream& out) {
  struct stat st;
  if (out.sink || out.fd < 0 || out.error || fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int flags = fcntl(out.fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return -1;
  // Standard output and error on one file (2>&1): what the program says
  // meanwhile lands where the buffered joining's flushes leave the offset.
  for (const int other : {1, 2}) {
    struct stat o;
    if (other != out.fd && fstat(other, &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino) return -1;
  }
  const off_t at = lseek(out.fd, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<long long>(at) + static_cast<long long>(out.used);
}

bool write_all_at(int fd, const unsigned char* p, std::size_t n, long long at) {
  while (n > 0) {
    const ssize_t put = pwrite(fd, p, n, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
    at += put;
  }
  return true;
}

// The output buffer's fill as the buffered joining (Joiner) moves it, and
// the output offset its flushes have written through.
struct BufferModel {
  std::size_t used;
  long long at;  // output offset of buffer[0]
  long long flushed;

  void flush() {
    at += static_cast<long long>(used);
    flushed = at;
    used = 0;
  }
  void put_plain(std::size_t n) {
    while (n > 0) {
      if (used == OUT_BUFFER_SIZE) flush();
      const std::size_t m = std::min(n, OUT_BUFFER_SIZE - used);
      used += m;
      n -= m;
    }
  }
  void put_chunk(unsigned held_bits, std::size_t whole, unsigned tail_bits) {
    if (held_bits == 0) {
      put_plain(whole);
    } else {
      for (std::size_t n = whole; n > 0;) {
        if (OUT_BUFFER_SIZE - used < 64) flush();
        const std::size_t room = (OUT_BUFFER_SIZE - used - chunk_passes::STORE_SLACK) & ~std::size_t{7};
        const std::size_t m = std::min(n, room);
        used += m;
        n -= m;
      }
    }
    put_plain((held_bits + tail_bits) / 8);
  }
};

}  // namespace

bool use_chunks(const ThreadPlan& plan, const InFile& in) {
  // Chunks are read where they lie, so the pass must begin with nothing in
  // hand, on a regular file (its size known) or a file in memory.
  return plan.threads > 1 && plan.chunk_size > 0 && in.size_at_open >= 0 && in.size_at_open >= plan.from_size &&
         (in.fd >= 0 || in.memory != nullptr) && in.pos == in.len && in.buffer_offset == 0 && !in.at_end;
}

std::size_t last_run_start(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t q = size - 1;
  while (q > 0 && data[q - 1] == data[q] && data[q - 1] != REPEAT_MARK) --q;
  return q;
}

std::size_t chunk_length(const std::uint8_t* data, std::size_t size, bool input_ended) {
  if (input_ended || size == 0) return size;
  return cut_in_run(last_run_start(data, size), size);
}

bool first_pass_in_chunks(SqueezeEngine& engine, InFile& in, const SqueezeProgress& progress) {
  Pipeline pipeline(engine.plan, in);
  if (!pipeline.make_rooms(false) || !pipeline.start(count_chunk)) return false;
  std::uint16_t sum = 0;
  pipeline.run([&sum](const Slot& s) {
    sum = static_cast<std::uint16_t>(sum + s.sum);
    return true;
  });
  pipeline.leave_input();
  // A file that gives fewer bytes than were found in it a moment before
  // has changed while it was read: no code is built from it.
  engine.first_pass_short = pipeline.read_short();
  if (engine.first_pass_short) in.error = true;
  std::array<std::uint64_t, SYMBOL_COUNT> total{};
  for (unsigned w = 0; w < pipeline.workers_count(); ++w) {
    for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) total[s] += pipeline.worker(w).counts[s];
  }
  std::array<std::uint16_t, SYMBOL_COUNT> counts;
  for (std::size_t s = 0; s < SYMBOL_COUNT; ++s)
    counts[s] = static_cast<std::uint16_t>(std::min<std::uint64_t>(total[s], 0xFFFF));
  counts[EOF_SYMBOL] = 1;
  engine.checksum = sum;
  tell(progress, SqueezeNote::Analyzing);
  build_code(engine.code, counts, progress);
  return true;
}

CodingResult second_pass_in_chunks(SqueezeEngine& engine, InFile& in, OutStream& out, bool& started) {
  CodePacker& packer = engine.packer;
  const bool pairs = in.size_at_open >= packer.pairs_from;
  Pipeline pipeline(engine.plan, in);
  started = false;
  if (!pipeline.make_rooms(true)) return CodingResult::Done;
  make_pack_tables(packer.tables, engine.code, pairs);
  const PackTables& tables = packer.tables;
  if (!pipeline.start([&tables, pairs](Slot& s, Worker& w) { pack_chunk(s, w, tables, pairs); })) {
    return CodingResult::Done;
  }
  started = true;

  const std::uint16_t first_sum = engine.checksum;
  std::uint16_t sum = 0;
  std::uint32_t seen = 0;
  bool write_failed = false;
  Joiner joiner{out};
  const std::size_t keep = engine.plan.chunk_size;
  const long long base = in_place_base(out);
  if (base < 0) {
    pipeline.run([&](Slot& s) {
      sum = static_cast<std::uint16_t>(sum + s.sum);
      seen |= s.seen;
      write_failed = !joiner.put_chunk(s);
      release_pages(s.bits.get(), s.touched, keep);
      return !write_failed;
    });
  } else {
    // Each chunk is written at its place by a worker once the bits before
    // it are known; the ordered walk only counts. `flushed` follows what
    // the buffered joining would have written out by now, so that a failed
    // write shows where it would have shown.
    pipeline.write_to(out.fd, keep);
    long long placed = 0;  // stream bytes placed so far
    const long long header_at = base - static_cast<long long>(out.used);
    BufferModel model{out.used, header_at, header_at};
    BlockReservation reserved{out.fd, base};
    const long long input_size = in.size_at_open;
    // Found, placed and written by the workers, in order, one at a time.
    auto place = [&](Slot& s) {
      // A failed write stops the reading where the buffered joining's would.
      const long long failed_at = pipeline.write_failed_at();
      if (failed_at >= 0 && failed_at < model.flushed) return false;
      sum = static_cast<std::uint16_t>(sum + s.sum);
      seen |= s.seen;
      model.put_chunk(joiner.held_bits, s.whole, s.tail_bits);
      const unsigned total_bits = joiner.held_bits + s.tail_bits;  // modulo 8, with the whole bytes
      const std::size_t count = s.whole + total_bits / 8;
      const unsigned left = total_bits % 8;
      std::uint64_t next;
      if (s.whole == 0) {
        next = (joiner.held | static_cast<std::uint64_t>(s.tail) << joiner.held_bits) >> (8 * (total_bits / 8));
      } else {
        const std::uint64_t last = s.bits.get()[s.whole - 1] | static_cast<std::uint64_t>(s.tail) << 8;
        next = last >> (8 + s.tail_bits - left);
      }
      s.lead = joiner.held;
      s.lead_bits = joiner.held_bits;
      s.write_at = base + placed;
      placed += static_cast<long long>(count);
      joiner.held = next & ((std::uint64_t{1} << left) - 1);
      joiner.held_bits = left;
      // Ahead by what the rest of the input packs to at the rate so far.
      const long long read = s.offset + static_cast<long long>(s.size);
      const double rest = input_size > read ? static_cast<double>(input_size - read) * placed / read : 0;
      reserved.cover(base + placed, static_cast<long long>(std::min(rest + 64, static_cast<double>(RESERVE_AHEAD))));
      pipeline.post_write(s);
      return true;
    };
    pipeline.run_on_workers(place);
    // The header, still in the buffer, goes before the stream; what comes
    // after the stream is buffered from its end on.
    int error = pipeline.write_error();
    long long error_at = pipeline.write_failed_at();
    if (out.used > 0 && !write_all_at(out.fd, out.buffer, out.used, header_at) &&
        (error == 0 || header_at < error_at)) {
      error = errno;
      error_at = header_at;
    }
    out.used = 0;
    reserved.release();
    if (lseek(out.fd, static_cast<off_t>(base + placed), SEEK_SET) < 0 && error == 0) {
      error = errno;
      error_at = base + placed;
    }
    if (error == 0 && !in.error && !pipeline.read_short()) {
      const std::size_t before = out.used;
      write_failed = !joiner.finish(tables.codes[EOF_SYMBOL]);
      model.put_plain(out.used - before);
      // Where the buffered joining would have had to write these out already.
      if (!write_failed && model.flushed > base + placed) write_failed = !out_flush(out);
    }
    if (error != 0) {
      out.error = true;
      out.error_code = error;
      out.used = 0;
      if (error_at < model.flushed) write_failed = true;
    }
  }
  pipeline.leave_input();
  if (base < 0 && !write_failed && !in.error && !pipeline.read_short())
    write_failed = !joiner.finish(tables.codes[EOF_SYMBOL]);
  engine.checksum = static_cast<std::uint16_t>(first_sum + sum);
  engine.met_uncoded = (seen & UNCODED) != 0;
  if (write_failed) return CodingResult::WriteFailed;
  if (in.error) return CodingResult::ReadFailed;
  const bool changed = pipeline.read_short() || engine.met_uncoded || sum != first_sum;
  return changed ? CodingResult::InputChanged : CodingResult::Done;
}
