#include "decoder/parallel_decode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "decoder/chunk_window.h"

namespace {

using namespace chunk_window;

DecodeStatus status_of(ChunkStop why) {
  switch (why) {
    case ChunkStop::End: return DecodeStatus::End;
    case ChunkStop::RepeatAtStart: return DecodeStatus::RepeatAtStart;
    case ChunkStop::DataEnded:
    case ChunkStop::CountMissing: return DecodeStatus::DataEnded;
    case ChunkStop::Tail:
    case ChunkStop::Met:
    case ChunkStop::OutputFull:
    case ChunkStop::NeedsLastByte: break;
  }
  return DecodeStatus::ReadError;
}

// Writing a regular file by position, on a writer thread of its own, once
// the ordered thread has decoding of its own to do (chunks whose guesses
// missed): then its writing no longer waits for that decoding. Otherwise
// the ordered thread writes, as a hand-over per chunk costs more than it
// saves where the writing is all it does.
class PositionalWriter {
 public:
  PositionalWriter(Work& w, RestoredSink& sink, unsigned startable)
      : w_(w),
        sink_(sink),
        startable_(startable),
        after_(w.settings().writer_after),
        share_(w.settings().writer_share) {}

  // After each chunk: the bytes handed on so far, and those of them the
  // ordered thread decoded itself.
  void consider(std::uint64_t restored, std::uint64_t decoded_here) {
    if (tried_ || restored < after_ || (share_ > 0 && decoded_here * share_ < restored)) return;
    tried_ = true;
    long long at = 0;
    const int fd = sink_.positional(at);
    if (fd < 0) return;
    first_ = at - static_cast<long long>(restored);
    w_.write_to(fd, first_);
    start_threads(thread_, 1, startable_, [this](unsigned) { w_.write_posted(); });
    if (thread_.empty()) w_.write_to(-1, 0);  // the host refused it: put goes on
  }

  // After the ordered part: the writes waited for and the sink told.
  void finish(std::uint64_t restored) {
    if (thread_.empty()) return;
    long long written_to = 0;
    const int error = w_.finish_writes(written_to);
    sink_.positional_done(error, error != 0 ? written_to : first_ + static_cast<long long>(restored));
  }
  // After Work::stop.
  void join() {
    for (std::thread& t : thread_) t.join();
  }

 private:
  Work& w_;
  RestoredSink& sink_;
  const unsigned startable_;
  const std::uint64_t after_, share_;
  bool tried_ = false;
  long long first_ = 0;  // the file offset of the first restored byte
  std::vector<std::thread> thread_;
};

// The ordered part: from chunk to chunk along the true path, handing on
// the bytes of each from where it joined it. Answers the end's status and
// the code-stream offset of the first byte after the last one used.
DecodeStatus follow_true_path(Work& w, RestoredSink& sink, PositionalWriter& writer, ParallelOutcome& o,
                              long long input_start, int start_last, long long& end_offset) {
  std::uint64_t decoded_here = 0;  // restored bytes this thread decoded itself
  // The true state where chunk k is joined, in chunk k's bits.
  SymbolBoundary at;
  at.last = static_cast<std::int16_t>(start_last);
  bool have_join = true;  // chunk 0 starts on the true path
  SymbolBoundary join;    // where the chunk's own decoding meets the true path
  for (long long k = 0;; ++k) {
    Slot& s = w.wait_for(k);
    const std::size_t chunk_bits = s.length * 8;
    // Chunk 0 was decoded from the true start; a later one from where the
    // chunk before met it (have_join), or again from the true position.
    if (k == 0) join = s.head[0];
    int known_last = at.last;  // the true byte a repeat copies at the join
    auto resolve = [&](int last) { return last == UNKNOWN_BYTE ? known_last : last; };
    // The slot's bytes from the join to `to` handed on: put, or written by
    // position, by the writer where they are the chunk's last (`last_piece`:
    // the slot is not decoded into again before its next chunk).
    auto hand_on = [&](const SymbolBoundary& to, bool last_piece) {
      const std::size_t size = to.out - join.out;
      const std::uint64_t offset = o.restored;
      o.restored += size;
      o.sum = static_cast<std::uint16_t>(o.sum + to.sum - join.sum);
      // Copies of the byte the guess did not know, known now (see below).
      if (s.result.unknowns > 0)
        o.sum = static_cast<std::uint16_t>(o.sum +
                                           fill_unknown_copies(s.result, s.out.get(), join.out, to.out, known_last));
      if (size == 0) return true;
      if (!w.writes_by_position()) return sink.put(s.out.get() + join.out, size);
      if (last_piece)
        w.post_write(k, join.out, size, offset);
      else
        w.write_now(s.out.get() + join.out, size, offset);
      return true;
    };
    auto again_from = [&](const SymbolBoundary& from) {
      SymbolBoundary start;
      start.bit = from.bit;
      start.mark = from.mark;
      start.last = static_cast<std::int16_t>(resolve(from.last));
      known_last = start.last;
      decode_chunk(w.job(s), start, s.result);
      decoded_here += s.result.stop.out;
      join = start;
    };
    if (!have_join) {
      // Decoded again from the true position, into the spare output, up to
      // where it meets the chunk's own decoding: from there on that is true.
      SymbolBoundary start;
      start.bit = at.bit;
      start.mark = at.mark;
      start.last = static_cast<std::int16_t>(resolve(at.last));
      ChunkResult again;
      decode_chunk(w.meeting_job(s), start, again);
      decoded_here += again.stop.out;
      if (again.why == ChunkStop::Met) {
        const std::size_t size = again.stop.out;
        o.restored += size;
        o.sum = static_cast<std::uint16_t>(o.sum + again.stop.sum);
        if (size > 0 && w.writes_by_position()) {
          w.write_now(w.spare(), size, o.restored - size);
        } else if (size > 0 && !sink.put(w.spare(), size)) {
          return DecodeStatus::More;
        }
        join = s.marks[again.met];
        known_last = again.stop.last;
      } else {
        w.take_spare(s);
        s.result = again;
        known_last = start.last;
        join = start;
      }
    }
    for (;;) {
      const ChunkResult& r = s.result;
      // Copies of the byte unknown to the guess past the join copy the true
      // byte there; where there is none, the chunk is decoded again from the
      // join, to stop where the walk stops.
      if (r.unknowns > 0 && known_last < 0 &&
          unknown_copies_before(r, r.stop.out) > unknown_copies_before(r, join.out)) {
        again_from(join);
        continue;
      }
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
        if (!hand_on(end, true)) return DecodeStatus::More;
        at = end;
        at.bit = static_cast<std::uint32_t>(end.bit - chunk_bits);
        at.last = static_cast<std::int16_t>(resolve(end.last));
        have_join = met;
        if (met) join = next.head[h];
        break;
      }
      if (r.why == ChunkStop::OutputFull || r.why == ChunkStop::NeedsLastByte) {
        if (!hand_on(r.stop, false)) return DecodeStatus::More;
        again_from(r.stop);
        continue;
      }
      if (!hand_on(r.stop, true)) return DecodeStatus::More;
      DecodeStatus status = status_of(r.why);
      const long long base = s.start;
      // Bytes never end inside a code short of a chunk's last bytes: no
      // code of a tree without cycles is that long.
      if (r.why == ChunkStop::DataEnded && (!s.final || s.error)) status = DecodeStatus::ReadError;
      end_offset = r.why == ChunkStop::DataEnded ? base + static_cast<long long>(s.size)
                                                 : base + static_cast<long long>((r.stop.bit + 7) >> 3);
      return status;
    }
    sink.reached(input_start + s.start + static_cast<long long>(s.length));
    w.release(k);
    writer.consider(o.restored, decoded_here);
  }
}

}  // namespace

bool decode_in_parallel(Decoder& d, const SqueezedHeader& header, InFile& in, unsigned threads, RestoredSink& sink,
                        ParallelOutcome& o, const ParallelSettings& settings) {
  if (threads < 2 || d.finished != DecodeStatus::More || header.node_count <= 0) return false;
  // A file that its open saw too small for the threads needs no further look.
  if (!in.memory && in_size(in) >= 0 &&
      in_size(in) - (in.buffer_offset + static_cast<long long>(in.pos)) < static_cast<long long>(settings.least_input))
    return false;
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
  if (settings.least_input > 0) {
    const long long worth = source.size / static_cast<long long>(settings.least_input);
    if (worth < static_cast<long long>(threads)) threads = static_cast<unsigned>(worth);
    if (threads < 2) return false;
  }
  const std::size_t chunk = settings.chunk_bytes > 2 ? settings.chunk_bytes : 2;
  const long long chunks = (source.size + static_cast<long long>(chunk) - 1) / static_cast<long long>(chunk);
  if (chunks < static_cast<long long>(threads)) threads = static_cast<unsigned>(chunks > 1 ? chunks : 1);

  std::unique_ptr<DecodeTable> table(new (std::nothrow) DecodeTable);
  if (!table) return false;
  build_decode_table(*table, d.tree, MAX_TABLE_BITS, d.text);
  const int start_last = d.last_byte;
  std::unique_ptr<Work> w(new (std::nothrow)
                              Work(settings, source, *table, d.tree, d.mode == ReadMode::Strict, start_last));
  if (!w || !w->allocate(threads + 2)) return false;
  // Fewer threads than asked for still decode; none cannot.
  std::vector<std::thread> workers;
  start_threads(workers, threads, settings.startable, [&w](unsigned) { w->work(); });
  if (workers.empty()) return false;

  PositionalWriter writer(*w, sink, settings.startable > workers.size() ? 1 : 0);
  long long end_offset = 0;
  o = ParallelOutcome{};
  o.status = follow_true_path(*w, sink, writer, o, input_start, start_last, end_offset);
  writer.finish(o.restored);
  w->stop();
  for (std::thread& t : workers) t.join();
  writer.join();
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
