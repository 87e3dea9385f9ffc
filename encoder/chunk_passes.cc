#include "encoder/chunk_passes.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "encoder/code_packer.h"
#include "encoder/pack_loops.h"
#include "encoder/run_coder.h"
#include "encoder/symbol_counts.h"
#include "format/byte_sum.h"
#include "format/squeezed_format.h"

namespace {

// How far back the reader looks from a chunk's nominal end at a time.
constexpr std::size_t LOOK = 4096;
// A chunk is pre-coded a piece at a time, so a worker's staging room stays small.
constexpr std::size_t PIECE = 64 << 10;
constexpr std::size_t STORE_SLACK = 8;

// How the worker's read of a chunk went: a file that gives fewer bytes than
// the reader found there has changed while it was read.
enum class ChunkRead { Whole, Short, Failed };

struct PageFree {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

// One chunk in flight: its input bytes (the chunk, then the start of the
// next one), and what its worker made of them.
struct Slot {
  std::unique_ptr<std::uint8_t[]> input;
  long long offset = 0;  // where the chunk begins, from where the pass began
  std::size_t size = 0;
  const std::uint8_t* data = nullptr;  // the chunk's bytes: `input`, or the file in memory
  ChunkRead read = ChunkRead::Whole;
  bool done = false;
  std::uint16_t sum = 0;
  // Second pass: the chunk's code stream, whole bytes and then `tail_bits`
  // bits (0 to 7) of one more, and every code table entry used, or-ed.
  std::unique_ptr<std::uint8_t, PageFree> bits;
  std::size_t touched = 0;  // how far the bit buffer may have been written
  std::size_t whole = 0;
  std::uint8_t tail = 0;
  unsigned tail_bits = 0;
  std::uint32_t seen = 0;
};

// A worker's own room.
struct Worker {
  std::unique_ptr<std::uint8_t, PageFree> staged;
  SymbolTally tally;
  std::array<std::uint64_t, SYMBOL_COUNT> counts;
};

std::size_t page_size() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t whole_pages(std::size_t size) {
  const std::size_t page = page_size();
  return (size + page - 1) / page * page;
}

// Gives back the pages of a bit buffer past the first `keep` bytes that a
// chunk of noise wrote, so that what stays resident follows the chunks in
// flight, not the largest one met in the whole input. `room` is
// page-aligned and whole_pages(its size) long.
void release_pages(std::uint8_t* room, std::size_t& touched, std::size_t keep) {
  keep = whole_pages(keep);
  if (touched <= keep) return;
  madvise(room + keep, whole_pages(touched) - keep, MADV_DONTNEED);
  touched = keep;
}

// Blocks every signal on the threads started while it lives, so that the
// program's handlers run on the caller's thread alone.
class QuietThreads {
 public:
  QuietThreads() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~QuietThreads() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  QuietThreads(const QuietThreads&) = delete;
  QuietThreads& operator=(const QuietThreads&) = delete;

 private:
  sigset_t saved_;
};

// The window of chunks, the workers and the order between them.
class Pipeline {
 public:
  Pipeline(const ThreadPlan& plan, InFile& in) : plan_(plan), in_(in) {}
  ~Pipeline() { stop_workers(); }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The slots and the workers' rooms; false when the memory cannot be had.
  bool make_rooms(bool with_bits) {
    const std::size_t count = plan_.threads + 2;
    slots_.reset(new (std::nothrow) Slot[count]);
    workers_.reset(new (std::nothrow) Worker[plan_.threads]);
    look_.reset(new (std::nothrow) std::uint8_t[LOOK + 1]);
    if (!slots_ || !workers_ || !look_) return false;
    if (in_.memory) {
      base_ = in_.buffer_offset + static_cast<long long>(in_.len);
    } else {
      const off_t at = lseek(in_.fd, 0, SEEK_CUR);
      if (at < 0) return false;
      base_ = static_cast<long long>(at);
    }
    slot_count_ = count;
    for (std::size_t i = 0; i < count; ++i) {
      slots_[i].input.reset(new (std::nothrow) std::uint8_t[plan_.chunk_size + MAX_RUN]);
      if (!slots_[i].input) return false;
      if (with_bits) {
        // The most a chunk can pack to: two symbols for each byte, three
        // more at each piece's end, each of at most 16 bits. Only the pages
        // written become resident.
        const std::size_t most = 4 * (plan_.chunk_size + MAX_RUN) + 6 * (plan_.chunk_size / PIECE + 2) + 64;
        void* bits = nullptr;
        if (posix_memalign(&bits, page_size(), whole_pages(most)) != 0) return false;
        slots_[i].bits.reset(static_cast<std::uint8_t*>(bits));
        // What most chunks pack to is made resident at once, so that the
        // memory of a run does not follow how well its chunks pack.
        std::memset(bits, 0, plan_.chunk_size);
        slots_[i].touched = plan_.chunk_size;
      }
    }
    for (unsigned w = 0; w < plan_.threads; ++w) {
      void* staged = nullptr;
      if (posix_memalign(&staged, page_size(), whole_pages(pre_coded_room(PIECE))) != 0) return false;
      workers_[w].staged.reset(static_cast<std::uint8_t*>(staged));
      std::memset(staged, 0, pre_coded_room(PIECE));
      for (auto& table : workers_[w].tally.tables) table.fill(0);
      workers_[w].counts.fill(0);
    }
    return true;
  }

  Worker& worker(unsigned w) { return workers_[w]; }
  bool read_failed() const { return failed_; }
  bool read_short() const { return short_; }

  // After the pass the input stands at the end of what was read.
  void leave_input() {
    in_.at_end = true;
    in_.error = in_.error || failed_;
    in_.pos = in_.len = 0;
    in_.buffer_offset = base_ + next_;
  }

  // Starts the workers on `work(slot, worker)`; false when not one could be started.
  template <class Work>
  bool start(Work work) {
    QuietThreads quiet;
    for (unsigned w = 0; w < plan_.threads; ++w) {
      try {
        threads_.emplace_back([this, w, work] { serve(w, work); });
      } catch (...) {
        break;
      }
    }
    return !threads_.empty();
  }

  // Reads the input to its end, chunk by chunk, and hands every chunk, once
  // its worker is done with it, to `finish(slot)` in order; after a finish
  // that answers false no more is read, and the chunks in flight are only
  // waited for.
  template <class Finish>
  void run(Finish finish) {
    std::size_t read = 0, finished = 0;
    bool more = true, refused = false;
    for (;;) {
      Slot* head = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool can_read = more && !refused && read - finished < slot_count_;
        if (finished < read && (slot(finished).done || !can_read)) {
          done_.wait(lock, [&] { return slot(finished).done; });
          head = &slot(finished);
        } else if (!can_read) {
          break;
        }
      }
      if (head) {
        if (!refused && head->read != ChunkRead::Whole) {
          if (head->read == ChunkRead::Failed)
            failed_ = true;
          else
            short_ = true;
          refused = true;
        }
        if (!refused && !finish(*head)) refused = true;
        ++finished;
        continue;
      }
      Slot& s = slot(read);
      bool ended = false;
      if (!next_chunk(s, ended)) {
        more = false;
        continue;
      }
      more = !ended;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        s.done = false;
        ++published_;
      }
      work_.notify_one();
      ++read;
    }
  }

 private:
  Slot& slot(std::size_t chunk) { return slots_[chunk % slot_count_]; }

  // Up to `n` bytes at `at` (from where the pass began) into `to`; fewer
  // only at the end of the file, or on a read error (`failed` then set).
  std::size_t read_at(std::uint8_t* to, std::size_t n, long long at, bool& failed) const {
    const long long from = base_ + at;
    if (in_.memory) {
      const std::size_t size = in_.memory_size;
      const std::size_t start = static_cast<std::size_t>(from) < size ? static_cast<std::size_t>(from) : size;
      const std::size_t got = std::min(n, size - start);
      if (got > 0) std::memcpy(to, in_.memory + start, got);
      return got;
    }
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = pread(in_.fd, to + got, n - got, static_cast<off_t>(from + static_cast<long long>(got)));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) failed = true;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  }

  // Finds where the next chunk ends, from a look at the bytes before its
  // nominal end (and the one at it, to see whether the file goes on), and
  // sets the slot to that stretch. False when nothing could be read.
  bool next_chunk(Slot& s, bool& ended) {
    const long long start = next_;
    long long end = start + static_cast<long long>(plan_.chunk_size);
    for (;;) {
      // The last bytes before `end`, and the byte at it.
      const long long lo = std::max(start, end - static_cast<long long>(LOOK));
      const std::size_t want = static_cast<std::size_t>(end - lo) + 1;
      bool failed = false;
      const std::size_t got = read_at(look_.get(), want, lo, failed);
      if (failed) {
        failed_ = true;
        return false;
      }
      if (got == 0 && lo > start) {
        end = lo;  // the file ends before the bytes looked at
        continue;
      }
      if (got < want) {
        ended = true;
        return cut(s, start, lo + static_cast<long long>(got));
      }
      const long long q = run_start(lo, end - 1, start);
      if (q < 0) return false;
      const long long at = q + (end - q) / MAX_RUN * MAX_RUN;
      if (at > start) return cut(s, start, at);
      end += static_cast<long long>(plan_.chunk_size);  // a chunk shorter than a run's cut: take more
    }
  }

  // Where the run that ends with the byte at `last` begins: after a
  // different byte or a REPEAT_MARK, or at `start`. The bytes from `lo` to
  // `last` are in look_; earlier ones are read as needed. -1 on a read error.
  long long run_start(long long lo, long long last, long long start) {
    const std::uint8_t* bytes = look_.get();
    const std::uint8_t b = bytes[last - lo];
    long long i = last;
    for (;;) {
      while (i > lo && bytes[i - 1 - lo] == b && b != REPEAT_MARK) --i;
      if (i > lo || i == start || b == REPEAT_MARK) return i;
      // The run goes on before the bytes in hand.
      const long long before = std::max(start, lo - static_cast<long long>(LOOK));
      bool failed = false;
      const std::size_t want = static_cast<std::size_t>(lo - before);
      if (read_at(look_.get(), want, before, failed) != want) {
        failed_ = true;
        return -1;
      }
      lo = before;
      if (bytes[i - 1 - lo] != b) return i;
    }
  }

  bool cut(Slot& s, long long start, long long end) {
    s.offset = start;
    s.size = static_cast<std::size_t>(end - start);
    next_ = end;
    return true;
  }

  // The worker's part of reading: the chunk's bytes into its slot.
  void load(Slot& s) const {
    if (in_.memory) {
      s.data = in_.memory + static_cast<std::size_t>(base_ + s.offset);
      s.read = ChunkRead::Whole;
      return;
    }
    bool failed = false;
    const std::size_t got = read_at(s.input.get(), s.size, s.offset, failed);
    s.data = s.input.get();
    s.read = failed ? ChunkRead::Failed : got < s.size ? ChunkRead::Short : ChunkRead::Whole;
  }

  template <class Work>
  void serve(unsigned w, Work work) {
    for (;;) {
      std::size_t chunk;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return taken_ < published_ || quit_; });
        if (taken_ == published_) return;
        chunk = taken_++;
      }
      Slot& s = slot(chunk);
      load(s);
      if (s.read == ChunkRead::Whole) work(s, workers_[w]);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        s.done = true;
      }
      done_.notify_one();
    }
  }

  void stop_workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  const ThreadPlan& plan_;
  InFile& in_;
  std::unique_ptr<Slot[]> slots_;
  std::size_t slot_count_ = 0;
  std::unique_ptr<Worker[]> workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::size_t published_ = 0, taken_ = 0;
  bool quit_ = false;
  long long base_ = 0;  // the file offset where the pass began
  long long next_ = 0;  // where the next chunk begins, from there
  std::unique_ptr<std::uint8_t[]> look_;
  bool failed_ = false, short_ = false;
};

// Pre-codes a whole chunk, a piece at a time, into `take`.
template <class Take>
void pre_code_chunk(const Slot& s, std::uint8_t* staged, Take& take) {
  HeldRun held{0, 0};
  const std::uint8_t* const data = s.data;
  for (std::size_t at = 0; at < s.size; at += PIECE) {
    StagedSink<Take> sink{take, staged};
    pre_code_block(held, data + at, std::min(PIECE, s.size - at), sink);
    sink.flush();
  }
  const std::size_t n = pre_code_end(held, staged);
  if (n > 0) take(staged, n);
}

void count_chunk(Slot& s, Worker& w) {
  auto add = [&w](const std::uint8_t* p, std::size_t n) { w.tally.add(p, n); };
  pre_code_chunk(s, w.staged.get(), add);
  // A chunk's symbols are far too few to wrap a table's 32-bit count.
  for (std::size_t sym = 0; sym < SYMBOL_COUNT; ++sym) {
    std::uint64_t n = 0;
    for (const auto& table : w.tally.tables) n += table[sym];
    w.counts[sym] += n;
  }
  for (auto& table : w.tally.tables) table.fill(0);
  s.sum = sum_bytes(s.data, s.size);
}

// The code stream of a chunk packed into its bit buffer from bit 0.
struct ChunkPacker {
  const PackTables& tables;
  bool pairs;
  PackState state;

  void operator()(const std::uint8_t* p, std::size_t n) {
    state = pairs ? pack_pairs(tables, state, p, n) : pack_triples(tables, state, p, n);
  }
};

void pack_chunk(Slot& s, Worker& w, const PackTables& tables, bool pairs) {
  ChunkPacker packer{tables, pairs, PackState{s.bits.get(), 0, 0, 0}};
  pre_code_chunk(s, w.staged.get(), packer);
  s.sum = sum_bytes(s.data, s.size);
  s.whole = static_cast<std::size_t>(packer.state.out - s.bits.get());
  s.tail = static_cast<std::uint8_t>(packer.state.acc);
  s.tail_bits = static_cast<unsigned>(packer.state.bits);
  s.seen = packer.state.any;
  s.touched = std::max(s.touched, s.whole + STORE_SLACK);
}

// The code stream's bytes as a little-endian word (one load on such a host).
inline std::uint64_t load_le(const std::uint8_t* p) {
  if (SCAN_BY_WORD) return load_word(p);
  std::uint64_t w = 0;
  for (int i = 0; i < 8; ++i) w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return w;
}

// The code stream joined from the chunks' bit buffers onto the output: the
// bits (0 to 7) that do not yet make a byte, and the stream they go to.
struct Joiner {
  OutStream& out;
  std::uint64_t held = 0;
  unsigned held_bits = 0;

  bool put_byte(std::uint8_t b) { return out_put_byte(out, b); }

  // `n` whole bytes, shifted up by the bits held, eight at a time.
  bool put_shifted(const std::uint8_t* p, std::size_t n) {
    const unsigned up = held_bits, down = 64 - held_bits;
    while (n > 0) {
      if (OUT_BUFFER_SIZE - out.used < 64 && !out_flush(out)) return false;
      std::size_t room = (OUT_BUFFER_SIZE - out.used - STORE_SLACK) & ~std::size_t{7};
      std::size_t m = std::min(n, room);
      std::uint8_t* to = out.buffer + out.used;
      std::size_t i = 0;
      for (; i + 8 <= m; i += 8) {
        const std::uint64_t w = load_le(p + i);
        store_word(to + i, held | w << up);
        held = w >> down;
      }
      for (; i < m; ++i) {
        const std::uint64_t v = held | static_cast<std::uint64_t>(p[i]) << up;
        to[i] = static_cast<std::uint8_t>(v);
        held = v >> 8;
      }
      out.used += m;
      p += m;
      n -= m;
    }
    return !out.error;
  }

  // Adds up to 16 bits and sends the whole bytes they complete.
  bool put_bits(std::uint32_t bits, unsigned count) {
    held |= static_cast<std::uint64_t>(bits) << held_bits;
    held_bits += count;
    for (; held_bits >= 8; held_bits -= 8, held >>= 8) {
      if (!put_byte(static_cast<std::uint8_t>(held))) return false;
    }
    return true;
  }

  bool put_chunk(const Slot& s) {
    const bool sent = held_bits == 0 ? out_put_bytes(out, s.bits.get(), s.whole) : put_shifted(s.bits.get(), s.whole);
    return sent && put_bits(s.tail, s.tail_bits);
  }

  // The code of EOF_SYMBOL (none after an empty input), the last bits padded to a byte.
  bool finish(std::uint32_t eof) {
    if (eof != UNCODED && !put_bits(eof & BITS_MASK, length_of(eof))) return false;
    if (held_bits > 0 && !put_byte(static_cast<std::uint8_t>(held))) return false;
    held_bits = 0;
    return true;
  }
};

}  // namespace

bool use_chunks(const ThreadPlan& plan, const InFile& in) {
  // Chunks are read where they lie, so the pass must begin with nothing in
  // hand, on a regular file (its size known) or a file in memory.
  return plan.threads > 1 && plan.chunk_size > 0 && in.size_at_open >= 0 && in.size_at_open >= plan.from_size &&
         (in.fd >= 0 || in.memory != nullptr) && in.pos == in.len && in.buffer_offset == 0 && !in.at_end;
}

std::size_t chunk_length(const std::uint8_t* data, std::size_t size, bool input_ended) {
  if (input_ended || size == 0) return size;
  // The run that ends the buffer begins at q: after a different byte, after
  // a REPEAT_MARK, or at the buffer's start, each a place where the
  // pre-coder starts afresh; so does every MAX_RUN-th byte of the run.
  std::size_t q = size - 1;
  while (q > 0 && data[q - 1] == data[q] && data[q - 1] != REPEAT_MARK) --q;
  return q + (size - q) / MAX_RUN * MAX_RUN;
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
  if (pipeline.read_short()) in.error = true;
  std::array<std::uint64_t, SYMBOL_COUNT> total{};
  for (unsigned w = 0; w < engine.plan.threads; ++w) {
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
  pipeline.run([&](Slot& s) {
    sum = static_cast<std::uint16_t>(sum + s.sum);
    seen |= s.seen;
    write_failed = !joiner.put_chunk(s);
    release_pages(s.bits.get(), s.touched, keep);
    return !write_failed;
  });
  pipeline.leave_input();
  if (!write_failed && !in.error && !pipeline.read_short()) write_failed = !joiner.finish(tables.codes[EOF_SYMBOL]);
  engine.checksum = static_cast<std::uint16_t>(first_sum + sum);
  engine.met_uncoded = (seen & UNCODED) != 0;
  if (write_failed) return CodingResult::WriteFailed;
  if (in.error) return CodingResult::ReadFailed;
  const bool changed = pipeline.read_short() || engine.met_uncoded || sum != first_sum;
  return changed ? CodingResult::InputChanged : CodingResult::Done;
}
