#include "decode_threads/parallel_decode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "decoder/chunk_decode.h"
#include "decoder/decode_table.h"

namespace {

// Bytes read past a chunk's end: its tail window and room for the longest
// code of a tree without cycles (256 bits) and the table's loads.
constexpr std::size_t OVERLAP_EXTRA = 64;

// True when no walk from the root comes back to a node it has passed: then
// no code is longer than the node count in bits.
bool free_of_cycles(const DecodeTree& tree, int node_count) {
  enum class Seen : unsigned char { No, OnPath, Done };
  Seen seen[MAX_TREE_NODES] = {};
  struct Frame {
    int node;
    int side;
  };
  Frame stack[MAX_TREE_NODES + 1];
  int depth = 0;
  stack[depth++] = {0, 0};
  seen[0] = Seen::OnPath;
  while (depth > 0) {
    Frame& f = stack[depth - 1];
    if (f.side == 2) {
      seen[f.node] = Seen::Done;
      --depth;
      continue;
    }
    const int ref = tree[static_cast<std::size_t>(f.node)][static_cast<std::size_t>(f.side++)];
    if (ref < 0) continue;
    if (ref >= node_count) return false;
    if (seen[ref] == Seen::OnPath) return false;
    if (seen[ref] == Seen::Done) continue;
    seen[ref] = Seen::OnPath;
    stack[depth++] = {ref, 0};
  }
  return true;
}

// Where the code stream lies: a descriptor read with pread, or memory.
struct Source {
  int fd = -1;
  const unsigned char* memory = nullptr;
  long long start = 0;  // offset of the code stream's first byte
  long long size = 0;   // bytes from there to the end, as the input stood
};

// Reads up to `want` bytes at `offset` from the code stream's start.
std::size_t read_at(const Source& s, long long offset, unsigned char* into, std::size_t want, bool& error) {
  if (s.memory) {
    if (offset >= s.size) return 0;
    const std::size_t left = static_cast<std::size_t>(s.size - offset);
    const std::size_t n = want < left ? want : left;
    std::memcpy(into, s.memory + s.start + offset, n);
    return n;
  }
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n =
        pread(s.fd, into + got, want - got, static_cast<off_t>(s.start + offset + static_cast<long long>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

struct Slot {
  std::unique_ptr<unsigned char[]> in;
  std::size_t size = 0;
  bool final = false;  // the input ends within this chunk's bytes
  bool error = false;  // because a read failed
  std::unique_ptr<unsigned char[]> out;
  std::unique_ptr<SymbolBoundary[]> head, tail;
  ChunkResult result;
  long long index = -1;
  bool done = false;
};

class Work {
 public:
  Work(const ParallelSettings& settings, const Source& source, const DecodeTable& table, const DecodeTree& tree,
       bool strict, int start_last)
      : settings_(settings), source_(source), table_(table), tree_(tree), strict_(strict), start_last_(start_last) {}

  bool allocate(std::size_t slots) {
    // A window of at most half a chunk: a chunk's head boundaries then all
    // come before its tail ones.
    if (settings_.chunk_bytes < 2) settings_.chunk_bytes = 2;
    if (settings_.window_bytes > settings_.chunk_bytes / 2) settings_.window_bytes = settings_.chunk_bytes / 2;
    if (settings_.window_bytes < 1) settings_.window_bytes = 1;
    if (settings_.output_bytes < 2 * SYMBOL_ROOM) settings_.output_bytes = 2 * SYMBOL_ROOM;
    window_bits_ = settings_.window_bytes * 8;
    in_size_ = settings_.chunk_bytes + settings_.window_bytes + OVERLAP_EXTRA;
    slots_.resize(slots);
    for (Slot& s : slots_) {
      s.in.reset(new (std::nothrow) unsigned char[in_size_]);
      s.out.reset(new (std::nothrow) unsigned char[settings_.output_bytes]);
      s.head.reset(new (std::nothrow) SymbolBoundary[window_bits_ + 1]);
      s.tail.reset(new (std::nothrow) SymbolBoundary[window_bits_ + 1]);
      if (!s.in || !s.out || !s.head || !s.tail) return false;
    }
    allowed_ = static_cast<long long>(slots);
    return true;
  }

  void work() {
    for (;;) {
      long long k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [&] { return stop_ || (next_ < allowed_ && next_ <= first_final_); });
        if (stop_) return;
        k = next_++;
      }
      Slot& s = slot(k);
      s.error = false;
      s.size = read_at(source_, k * static_cast<long long>(settings_.chunk_bytes), s.in.get(), in_size_, s.error);
      s.final = s.size < in_size_;
      SymbolBoundary start;
      start.last = static_cast<std::int16_t>(k == 0 ? start_last_ : UNKNOWN_BYTE);
      decode_chunk(job(s), start, s.result);
      std::lock_guard<std::mutex> lock(mutex_);
      if (s.final && k < first_final_) first_final_ = k;
      s.index = k;
      s.done = true;
      chunk_done_.notify_all();
    }
  }

  Slot& wait_for(long long k) {
    Slot& s = slot(k);
    std::unique_lock<std::mutex> lock(mutex_);
    chunk_done_.wait(lock, [&] { return s.done && s.index == k; });
    return s;
  }

  // Chunk k is taken: its slot may hold chunk k + slots.
  void release(long long k) {
    std::lock_guard<std::mutex> lock(mutex_);
    slot(k).done = false;
    allowed_ = k + 1 + static_cast<long long>(slots_.size());
    work_ready_.notify_all();
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    work_ready_.notify_all();
  }

  ChunkJob job(Slot& s) const {
    ChunkJob j;
    j.table = &table_;
    j.tree = &tree_;
    j.strict = strict_;
    j.bytes = s.in.get();
    j.size = s.size;
    j.head_end = window_bits_;
    // The last chunk is decoded to its end.
    const std::size_t never = static_cast<std::size_t>(-1) / 2;
    j.tail_begin = s.final ? never : settings_.chunk_bytes * 8;
    j.tail_end = s.final ? never : j.tail_begin + window_bits_;
    j.out = s.out.get();
    j.capacity = settings_.output_bytes;
    j.head = s.head.get();
    j.head_room = window_bits_ + 1;
    j.tail = s.tail.get();
    j.tail_room = window_bits_ + 1;
    return j;
  }

  const ParallelSettings& settings() const { return settings_; }

 private:
  Slot& slot(long long k) { return slots_[static_cast<std::size_t>(k) % slots_.size()]; }

  ParallelSettings settings_;
  const Source source_;
  const DecodeTable& table_;
  const DecodeTree& tree_;
  const bool strict_;
  const int start_last_;
  std::size_t window_bits_ = 0;
  std::size_t in_size_ = 0;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable work_ready_, chunk_done_;
  long long next_ = 0;     // the next chunk a worker takes
  long long allowed_ = 0;  // chunks below this have a slot
  long long first_final_ = static_cast<long long>(static_cast<unsigned long long>(-1) >> 1);
  bool stop_ = false;
};

DecodeStatus status_of(ChunkStop why) {
  switch (why) {
    case ChunkStop::End: return DecodeStatus::End;
    case ChunkStop::RepeatAtStart: return DecodeStatus::RepeatAtStart;
    case ChunkStop::DataEnded:
    case ChunkStop::CountMissing: return DecodeStatus::DataEnded;
    case ChunkStop::Tail:
    case ChunkStop::OutputFull:
    case ChunkStop::NeedsLastByte: break;
  }
  return DecodeStatus::ReadError;
}

// The ordered part: from chunk to chunk along the true path, handing on
// the bytes of each from where it joined it. Answers the end's status and
// the code-stream offset of the first byte after the last one used.
DecodeStatus follow_true_path(Work& w, RestoredSink& sink, ParallelOutcome& o, long long input_start, int start_last,
                              long long& end_offset) {
  const std::size_t chunk_bits = w.settings().chunk_bytes * 8;
  // The true state where chunk k is joined, in chunk k's bits.
  SymbolBoundary at;
  at.last = static_cast<std::int16_t>(start_last);
  bool have_join = true;  // chunk 0 starts on the true path
  SymbolBoundary join;    // where the chunk's own decoding meets the true path
  for (long long k = 0;; ++k) {
    Slot& s = w.wait_for(k);
    // Chunk 0 was decoded from the true start; a later one from where the
    // chunk before met it (have_join), or again from the true position.
    if (k == 0) join = s.head[0];
    int known_last = at.last;  // the true byte a repeat copies at the join
    auto resolve = [&](int last) { return last == UNKNOWN_BYTE ? known_last : last; };
    auto hand_on = [&](const SymbolBoundary& to) {
      const std::size_t size = to.out - join.out;
      o.restored += size;
      o.sum = static_cast<std::uint16_t>(o.sum + to.sum - join.sum);
      return size == 0 || sink.put(s.out.get() + join.out, size);
    };
    auto again_from = [&](const SymbolBoundary& from) {
      SymbolBoundary start;
      start.bit = from.bit;
      start.mark = from.mark;
      start.last = static_cast<std::int16_t>(resolve(from.last));
      known_last = start.last;
      decode_chunk(w.job(s), start, s.result);
      join = start;
    };
    if (!have_join) again_from(at);
    for (;;) {
      const ChunkResult& r = s.result;
      if (r.why == ChunkStop::Tail) {
        Slot& next = w.wait_for(k + 1);
        // The first boundary where both decodings stand, bit and state.
        std::size_t t = 0, h = 0;
        bool met = false;
        while (t < r.tails && h < next.result.heads) {
          const SymbolBoundary& a = s.tail[t];
          const SymbolBoundary& b = next.head[h];
          const std::size_t abit = a.bit - chunk_bits;
          if (abit < b.bit) {
            ++t;
          } else if (b.bit < abit) {
            ++h;
          } else if (a.mark == b.mark && (b.last == UNKNOWN_BYTE || b.last == resolve(a.last))) {
            met = true;
            break;
          } else {
            ++t;
            ++h;
          }
        }
        // Without a meeting the next chunk is decoded again from the first
        // boundary of its bits (the stop, where no boundary lay in the window).
        const SymbolBoundary& end = met ? s.tail[t] : r.tails > 0 ? s.tail[0] : r.stop;
        if (!hand_on(end)) return DecodeStatus::More;
        at = end;
        at.bit = static_cast<std::uint32_t>(end.bit - chunk_bits);
        at.last = static_cast<std::int16_t>(resolve(end.last));
        have_join = met;
        if (met) join = next.head[h];
        break;
      }
      if (r.why == ChunkStop::OutputFull || r.why == ChunkStop::NeedsLastByte) {
        if (!hand_on(r.stop)) return DecodeStatus::More;
        again_from(r.stop);
        continue;
      }
      if (!hand_on(r.stop)) return DecodeStatus::More;
      DecodeStatus status = status_of(r.why);
      const long long base = k * static_cast<long long>(w.settings().chunk_bytes);
      // Bytes never end inside a code short of a chunk's last bytes: no
      // code of a tree without cycles is that long.
      if (r.why == ChunkStop::DataEnded && (!s.final || s.error)) status = DecodeStatus::ReadError;
      end_offset = r.why == ChunkStop::DataEnded ? base + static_cast<long long>(s.size)
                                                 : base + static_cast<long long>((r.stop.bit + 7) >> 3);
      return status;
    }
    sink.reached(input_start + (k + 1) * static_cast<long long>(w.settings().chunk_bytes));
    w.release(k);
  }
}

}  // namespace

bool decode_in_parallel(Decoder& d, const SqueezedHeader& header, InFile& in, unsigned threads, RestoredSink& sink,
                        ParallelOutcome& o, const ParallelSettings& settings) {
  if (threads < 2 || d.finished != DecodeStatus::More || header.node_count <= 0) return false;
  if (!free_of_cycles(d.tree, header.node_count)) return false;
  if (threads > MAX_DECODE_THREADS) threads = MAX_DECODE_THREADS;
  const long long input_start = in.buffer_offset + static_cast<long long>(in.pos);  // as the input counts
  Source source;
  if (in.memory) {
    source.memory = in.memory;
    source.start = input_start;
    source.size = static_cast<long long>(in.memory_size) - input_start;
  } else {
    struct stat st;
    if (in.fd < 0 || fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t now = lseek(in.fd, 0, SEEK_CUR);
    if (now < 0) return false;
    source.fd = in.fd;
    source.start = static_cast<long long>(now) - static_cast<long long>(in.len - in.pos);
    source.size = static_cast<long long>(st.st_size) - source.start;
  }
  if (source.size < static_cast<long long>(settings.least_input)) return false;

  std::unique_ptr<DecodeTable> table(new (std::nothrow) DecodeTable);
  if (!table) return false;
  build_decode_table(*table, d.tree, MAX_TABLE_BITS, d.text);
  const int start_last = d.last_byte;
  std::unique_ptr<Work> w(new (std::nothrow)
                              Work(settings, source, *table, d.tree, d.mode == ReadMode::Strict, start_last));
  if (!w || !w->allocate(threads + 2)) return false;
  std::vector<std::thread> workers;
  try {
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([&w] { w->work(); });
  } catch (...) {
    // Fewer threads than asked for still decode; none cannot.
  }
  if (workers.empty()) return false;

  long long end_offset = 0;
  o = ParallelOutcome{};
  o.status = follow_true_path(*w, sink, o, input_start, start_last, end_offset);
  w->stop();
  for (std::thread& t : workers) t.join();
  if (o.status == DecodeStatus::More) {
    o.stopped = true;
    o.status = DecodeStatus::End;
  }

  // The input as decode_block leaves it: at the first byte after the last
  // one used, read from there on.
  const long long after = input_start + end_offset;
  if (!in.memory) lseek(in.fd, static_cast<off_t>(source.start + end_offset), SEEK_SET);
  in.buffer_offset = after;
  in.pos = in.len = 0;
  in.at_end = false;
  if (o.status == DecodeStatus::ReadError) in.error = in.at_end = true;
  d.finished = o.status;
  d.last_byte = END_OF_INPUT;
  d.repeat_count = 0;
  d.bit_position = NO_BYTE_IN_HAND;
  return true;
}
