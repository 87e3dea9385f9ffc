// The window of chunks in flight for one parallel decoding: where a
// chunk's bytes come from (pread or memory, never a mapping), the slots
// that hold a few chunks per thread, and the workers that fill them. The
// order in which chunks are taken is parallel_decode.cc's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "decoder/chunk_decode.h"
#include "decoder/decode_table.h"
#include "decoder/parallel_decode.h"
#include "platform/streams/block_reservation.h"
#include "platform/streams/out_stream.h"

// The pieces of the window have names of their own, apart from the
// encoder's chunk pieces that tests link beside them.
namespace chunk_window {

// Bytes read past a chunk's end: its tail window and room for the longest
// code of a tree without cycles (256 bits) and the table's loads.
constexpr std::size_t OVERLAP_EXTRA = 64;

// True when no walk from the root comes back to a node it has passed: then
// no code is longer than the node count in bits.
bool free_of_cycles(const DecodeTree& tree, int node_count);

// Where the code stream lies: a descriptor read with pread, or memory.
struct Source {
  int fd = -1;
  const unsigned char* memory = nullptr;
  long long start = 0;  // offset of the code stream's first byte
  long long size = 0;   // bytes from there to the end, as the input stood
};

// Reads up to `want` bytes at `offset` from the code stream's start.
std::size_t read_at(const Source& s, long long offset, unsigned char* into, std::size_t want, bool& error);

struct Slot {
  long long start = 0;     // code-stream offset of the chunk's first byte
  std::size_t length = 0;  // its bytes, past which its tail lies
  std::unique_ptr<unsigned char[]> in;
  std::size_t size = 0;
  bool final = false;  // the input ends within this chunk's bytes
  bool error = false;  // because a read failed
  std::unique_ptr<unsigned char[]> out;
  std::unique_ptr<SymbolBoundary[]> head, tail, marks;
  ChunkResult result;
  long long index = -1;
  bool done = false;
  // Its bytes out[write_from, write_from + write_size) are to be written at
  // write_at; the slot takes no chunk until that is done.
  bool writing = false;
  std::size_t write_from = 0, write_size = 0;
  long long write_at = 0;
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
    if (settings_.grid_bytes < 1) settings_.grid_bytes = 1;
    window_bits_ = settings_.window_bytes * 8;
    in_size_ = settings_.chunk_bytes + settings_.window_bytes + OVERLAP_EXTRA;
    mark_room_ = settings_.chunk_bytes / settings_.grid_bytes + 1;
    slots_.resize(slots);
    for (Slot& s : slots_) {
      s.in.reset(new (std::nothrow) unsigned char[in_size_]);
      s.out.reset(new (std::nothrow) unsigned char[settings_.output_bytes]);
      s.head.reset(new (std::nothrow) SymbolBoundary[window_bits_ + 1]);
      s.tail.reset(new (std::nothrow) SymbolBoundary[window_bits_ + 1]);
      s.marks.reset(new (std::nothrow) SymbolBoundary[mark_room_]);
      if (!s.in || !s.out || !s.head || !s.tail || !s.marks) return false;
    }
    writes_.assign(slots, -1);
    spare_out_.reset(new (std::nothrow) unsigned char[settings_.output_bytes]);
    if (!spare_out_) return false;
    allowed_ = static_cast<long long>(slots);
    return true;
  }

  void work() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++started_;
    }
    for (;;) {
      long long k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!(stop_ || can_take())) {
          ++idle_;
          work_ready_.wait(lock, [&] { return stop_ || can_take(); });
          --idle_;
        }
        if (stop_) return;
        k = next_++;
        // Waking a thread costs the waker dearly (on a virtual machine
        // most of all): each one woken wakes the next while work is left,
        // so no one thread wakes them all.
        if (idle_ > 0 && can_take()) work_ready_.notify_one();
        Slot& s = slot(k);
        s.start = next_start_;
        s.length = next_length();
        next_start_ += static_cast<long long>(s.length);
      }
      Slot& s = slot(k);
      s.error = false;
      const std::size_t want = s.length + settings_.window_bytes + OVERLAP_EXTRA;
      s.size = read_at(source_, s.start, s.in.get(), want, s.error);
      s.final = s.size < want;
      SymbolBoundary start;
      start.last = static_cast<std::int16_t>(k == 0 ? start_last_ : UNKNOWN_BYTE);
      if (k == 0) {
        decode_chunk(job(s), start, s.result);
      } else {
        decode_guessed_chunk(job(s), start, s.result);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (s.final && k < first_final_) first_final_ = k;
      // Only a start on the true path is a fair sample of the ratio.
      if (k == 0 || s.result.why != ChunkStop::NeedsLastByte) {
        bits_in_ += s.result.stop.bit;
        bytes_out_ += s.result.stop.out;
      }
      s.index = k;
      s.done = true;
      chunk_done_.notify_one();  // the ordered thread is the one waiter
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
    // One slot is free: a worker busy now takes it when done; where none
    // is, one is woken. A slot still being written is free once written.
    if (idle_ == started_ && !slot(k).writing) work_ready_.notify_one();
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    work_ready_.notify_all();
    write_ready_.notify_all();
  }

  // Restored bytes go to `fd` by position from file offset `at` on, written
  // by a thread of their own (write_posted) while the ordered thread joins.
  void write_to(int fd, long long at) {
    out_fd_ = fd;
    out_at_ = at;
  }
  bool writes_by_position() const { return out_fd_ >= 0; }

  // The writer's loop: the chunks written in order, one at a time, as
  // buffered writes to one file take its lock in turn anyway.
  void write_posted() {
    for (;;) {
      long long k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        write_ready_.wait(lock, [&] { return stop_ || writes_taken_ < writes_posted_; });
        if (writes_taken_ == writes_posted_) return;
        k = writes_[writes_taken_++ % slots_.size()];
      }
      write_slot(k);
    }
  }

  // Chunk k's bytes out[from, from + size), restored offset `offset`, to
  // the writer; the slot takes its next chunk only once they are written.
  // At most one write per chunk, posted in chunk order.
  void post_write(long long k, std::size_t from, std::size_t size, unsigned long long offset) {
    Slot& s = slot(k);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (write_error_ != 0) return;  // nothing more once a write failed
      s.writing = true;
      s.write_from = from;
      s.write_size = size;
      s.write_at = out_at_ + static_cast<long long>(offset);
      writes_[writes_posted_++ % slots_.size()] = k;
    }
    write_ready_.notify_one();
  }

  // The ordered thread's own write, of bytes it reuses at once.
  void write_now(const unsigned char* bytes, std::size_t size, unsigned long long offset) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (write_error_ != 0) return;
    }
    std::size_t written = 0;
    const long long at = out_at_ + static_cast<long long>(offset);
    const int error = write_fully_at(out_fd_, bytes, size, at, written);
    std::lock_guard<std::mutex> lock(mutex_);
    note_write_error(error, at + static_cast<long long>(written));
  }

  // Waits for every write posted: 0, or the errno of the failed write
  // nearest the start, with the file offset where the bytes in place end.
  int finish_writes(long long& written_to) {
    std::unique_lock<std::mutex> lock(mutex_);
    chunk_done_.wait(lock, [&] { return writes_done_ == writes_posted_; });
    reserved_.release();  // what was reserved past the end goes back
    written_to = write_error_at_;
    return write_error_;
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
    j.tail_begin = s.final ? never : s.length * 8;
    j.tail_end = s.final ? never : j.tail_begin + window_bits_;
    j.out = s.out.get();
    j.capacity = settings_.output_bytes;
    j.head = s.head.get();
    j.head_room = window_bits_ + 1;
    j.tail = s.tail.get();
    j.tail_room = window_bits_ + 1;
    j.grid_bits = settings_.grid_bytes * 8;
    j.marks = s.marks.get();
    j.mark_room = mark_room_;
    j.fill_later = !table_.text;
    return j;
  }

  // A job that decodes slot s again from a true position into the spare
  // output, up to where it meets the slot's own decoding at a mark.
  ChunkJob meeting_job(Slot& s) {
    ChunkJob j = job(s);
    j.head_room = 0;
    j.marks = nullptr;
    j.mark_room = 0;
    j.meet = s.marks.get();
    j.meet_count = s.result.marks;
    j.out = spare_out_.get();
    return j;
  }

  // The spare output becomes the slot's (its decoding did not meet).
  void take_spare(Slot& s) { s.out.swap(spare_out_); }
  const unsigned char* spare() const { return spare_out_.get(); }

  const ParallelSettings& settings() const { return settings_; }

 private:
  Slot& slot(long long k) { return slots_[static_cast<std::size_t>(k) % slots_.size()]; }
  bool can_take() const { return next_ < allowed_ && next_ <= first_final_ && !slot(next_).writing; }
  const Slot& slot(long long k) const { return slots_[static_cast<std::size_t>(k) % slots_.size()]; }

  void note_write_error(int error, long long at) {
    if (error != 0 && (write_error_ == 0 || at < write_error_at_)) {
      write_error_ = error;
      write_error_at_ = at;
    }
  }

  void write_slot(long long k) {
    Slot& s = slot(k);
    std::size_t written = 0;
    // Only the writer thread reserves, from its first write on.
    if (!reserving_) {
      reserved_ = BlockReservation(out_fd_, s.write_at);
      reserving_ = true;
    }
    reserved_.cover(s.write_at + static_cast<long long>(s.write_size), RESERVE_AHEAD);
    const int error = write_fully_at(out_fd_, s.out.get() + s.write_from, s.write_size, s.write_at, written);
    bool all_done;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      note_write_error(error, s.write_at + static_cast<long long>(written));
      s.writing = false;
      all_done = ++writes_done_ == writes_posted_;
      // The slot is free: as in release.
      if (idle_ == started_ && can_take()) work_ready_.notify_one();
    }
    if (all_done) chunk_done_.notify_one();  // the ordered thread may wait for the last
  }

  // A chunk's length from the ratio of the chunks decoded so far, so that
  // its bytes fit its output and are not decoded again in parts: highly
  // squeezed runs take short chunks, text the longest. Before any ratio is
  // known, a sixteenth of the longest.
  std::size_t next_length() const {
    const std::size_t most = settings_.chunk_bytes, least = 2 * settings_.window_bytes;
    std::size_t length = most / 16;
    if (bits_in_ >= 8 * 1024) {
      // Three quarters of the output at the ratio measured.
      const unsigned long long fit =
          6ull * settings_.output_bytes * bits_in_ / 8 / (bytes_out_ > 0 ? bytes_out_ : 1) / 8;
      length = fit < most ? static_cast<std::size_t>(fit) : most;
    }
    return length > least ? length : least;
  }

  ParallelSettings settings_;
  const Source source_;
  const DecodeTable& table_;
  const DecodeTree& tree_;
  const bool strict_;
  const int start_last_;
  std::size_t window_bits_ = 0;
  std::size_t in_size_ = 0;
  std::size_t mark_room_ = 0;
  std::vector<Slot> slots_;
  std::unique_ptr<unsigned char[]> spare_out_;  // the ordered thread's, for decoding a chunk again
  std::mutex mutex_;
  std::condition_variable work_ready_, chunk_done_, write_ready_;
  long long next_ = 0;                              // the next chunk a worker takes
  long long next_start_ = 0;                        // and where it starts
  unsigned long long bits_in_ = 0, bytes_out_ = 0;  // of the chunks decoded
  long long allowed_ = 0;                           // chunks below this have a slot
  long long first_final_ = static_cast<long long>(static_cast<unsigned long long>(-1) >> 1);
  bool stop_ = false;
  unsigned started_ = 0, idle_ = 0;  // workers, and those waiting for a slot
  int out_fd_ = -1;                  // written by position where set
  BlockReservation reserved_;        // the writer thread's blocks ahead
  bool reserving_ = false;
  long long out_at_ = 0;           // the file offset of the first restored byte
  std::vector<long long> writes_;  // the chunks whose writes are posted, in order
  std::size_t writes_posted_ = 0, writes_taken_ = 0, writes_done_ = 0;
  int write_error_ = 0;
  long long write_error_at_ = -1;
};

}  // namespace chunk_window
