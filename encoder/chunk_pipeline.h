// The window of chunk slots and the worker threads of the passes over
// chunks (chunk_passes.h): the caller's thread, or a free worker, finds
// where each chunk ends and hands it on; each worker reads its chunk where
// it lies and works it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "encoder/squeeze_engine.h"
#include "format/squeezed_format.h"
#include "platform/streams/in_file.h"
#include "platform/threads/threads.h"

namespace chunk_passes {

// How far back the reader looks from a chunk's nominal end at a time.
constexpr std::size_t LOOK = 4096;
// A chunk is pre-coded a piece at a time, so a worker's staging room stays small.
constexpr std::size_t PIECE = 64 << 10;
constexpr std::size_t STORE_SLACK = 8;
// The first pass's chunks are this many times the plan's: it keeps no bit
// buffers, so its window of twice as long chunks takes the room of the
// second pass's, and its workers meet the ordered thread half as often.
constexpr std::size_t COUNTING_SPAN = 2;
constexpr std::size_t COUNTING_WINDOW = 4;  // the first pass's slots per worker

// How the worker's read of a chunk went: a file that gives fewer bytes than
// the reader found there has changed while it was read.
enum class ChunkRead { Whole, Short, Failed };

struct PageFree {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

// One chunk in flight: where it lies, and what its worker made of it.
struct Slot {
  long long offset = 0;  // where the chunk begins, from where the pass began
  std::size_t size = 0;
  const std::uint8_t* data = nullptr;  // while worked: its worker's input, or the file in memory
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
  // Written in place (a regular file): the bits before the chunk's first
  // whole byte, the byte offset they begin at, and whether the write is
  // still to be done.
  std::uint64_t lead = 0;
  unsigned lead_bits = 0;
  long long write_at = 0;
  bool writing = false;
};

// A worker's own room: the input bytes of the chunk it works (the chunk,
// then the start of the next one), and its staging room and counts.
struct Worker {
  std::unique_ptr<std::uint8_t[]> input;
  std::unique_ptr<std::uint8_t, PageFree> staged;
  SymbolTally tally;
  std::array<std::uint64_t, SYMBOL_COUNT> counts;
};

// Gives back the pages of a bit buffer past the first `keep` bytes that a
// chunk of noise wrote, so that what stays resident follows the chunks in
// flight, not the largest one met in the whole input. `room` is
// page-aligned and whole_pages(its size) long.
void release_pages(std::uint8_t* room, std::size_t& touched, std::size_t keep);

// The window of chunks, the workers and the order between them.
class Pipeline {
 public:
  Pipeline(const ThreadPlan& plan, InFile& in) : plan_(plan), in_(in), workers_count_(workers_for(plan, in)) {}
  ~Pipeline() { stop_workers(); }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The slots and the workers' rooms; false when the memory cannot be had.
  bool make_rooms(bool with_bits);

  // The workers a pass may start: as the plan asks, at most
  // MOST_THREADS_PER_FILE and no more than the input has chunks.
  static unsigned workers_for(const ThreadPlan& plan, const InFile& in);
  unsigned workers_count() const { return workers_count_; }
  Worker& worker(unsigned w) { return workers_[w]; }
  bool read_short() const { return short_; }

  // The output the finished chunks are written to at their places by the
  // workers (see post_write), `keep` bytes of each bit buffer kept resident.
  void write_to(int fd, std::size_t keep) {
    out_fd_ = fd;
    keep_ = keep;
  }
  // Hands a finished chunk, its lead and offset set, to a worker that
  // shifts it into place and writes it there; the slot is read into again
  // only once that is done.
  void post_write(Slot& s) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s.writing = true;
      ++writes_posted_;
    }
    work_.notify_one();
  }
  // The output offset of the failed write nearest the start, -1 while none
  // has failed, and its errno (read once the pass is over).
  long long write_failed_at() {
    std::lock_guard<std::mutex> lock(mutex_);
    return write_error_at_;
  }
  int write_error() const { return write_error_; }

  // Writes to one file take its lock in turn: more writers than this
  // only wait in the host, on CPUs the packing wants.
  static constexpr std::size_t WRITERS = 2;

  // After the pass the input stands at the end of what was read.
  void leave_input() {
    in_.at_end = true;
    in_.error = in_.error || failed_ || chunk_failed_;
    in_.pos = in_.len = 0;
    in_.buffer_offset = base_ + next_;
  }

  // Starts the workers on `work(slot, worker)`; false when not one could
  // be started. Fewer than asked for go on with the whole input.
  template <class Work>
  bool start(Work work) {
    start_threads(threads_, workers_count_, plan_.startable, [this, work](unsigned w) { serve(w, work); });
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
          done_.wait(lock, [&] { return writes_done_ == writes_posted_; });
          break;
        }
        done_.wait(lock, [&] { return head || !slot(read).writing; });
      }
      if (head) {
        if (!refused && !read_whole(*head, failed_)) refused = true;
        if (!refused && !finish(*head)) refused = true;
        ++finished;
        if (refused) end_input();
        continue;
      }
      Slot& s = slot(read);
      bool ended = false;
      if (!next_chunk(s, ended)) {
        more = false;
        end_input();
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
      if (!more) end_input();
    }
  }

  // As run, but the chunks are found and finished by the workers
  // themselves, whichever is free, the caller's thread only waiting for
  // the end: for a `finish` that may run on any thread (one at a time, in
  // order). No thread then wakes another for every chunk.
  template <class Finish>
  void run_on_workers(Finish& finish) {
    std::unique_lock<std::mutex> lock(mutex_);
    finish_context_ = &finish;
    finish_call_ = [](void* f, Slot& s) { return (*static_cast<Finish*>(f))(s); };
    by_workers_ = true;
    lock.unlock();
    work_.notify_all();
    lock.lock();
    done_.wait(lock, [&] { return input_over_ && finished_ == published_ && writes_done_ == writes_posted_; });
  }

 private:
  Slot& slot(std::size_t chunk) { return slots_[chunk % slot_count_]; }

  // Whether a finished chunk's worker read it whole; a chunk the file gave
  // fewer bytes for (changed while read) or a failed read is noted, in
  // `read_failed` for the latter, and refused.
  bool read_whole(const Slot& s, bool& read_failed) {
    if (s.read == ChunkRead::Whole) return true;
    (s.read == ChunkRead::Failed ? read_failed : short_) = true;
    return false;
  }

  // Run by the workers: whether one may find the next chunks, or finish
  // the chunks done in order.
  bool can_find() {
    return by_workers_ && !reading_ && !input_over_ && published_ - finished_ < slot_count_ &&
           !slot(published_).writing;
  }
  bool can_finish() { return by_workers_ && !finishing_ && finished_ < published_ && slot(finished_).done; }

  // The reader's part, on a worker that finds slots free: the ends of as
  // many chunks as there are free slots. Each but the last, which is the
  // finder's own to work, goes to an idle worker at once.
  void find_chunks(std::unique_lock<std::mutex>& lock) {
    reading_ = true;
    bool found = false, over = false;
    while (!over && !input_over_ && published_ - finished_ < slot_count_ && !slot(published_).writing) {
      Slot& s = slot(published_);
      lock.unlock();
      if (found) work_.notify_one();
      bool ended = false;
      const bool got = next_chunk(s, ended);
      lock.lock();
      over = !got || ended;
      if (!got) break;
      s.done = false;
      ++published_;
      found = true;
    }
    reading_ = false;
    if (over) input_over_ = true;
    lock.unlock();
    if (over) {
      work_.notify_all();
      done_.notify_one();
    }
    lock.lock();
  }

  // The finisher's part: every chunk done, in order, handed to the finish.
  void finish_chunks(std::unique_lock<std::mutex>& lock) {
    finishing_ = true;
    while (finished_ < published_ && slot(finished_).done) {
      Slot& head = slot(finished_);
      const bool refused = refused_;
      lock.unlock();
      // chunk_failed_, not failed_: the finder may be setting that one.
      const bool refuse = !refused && (!read_whole(head, chunk_failed_) || !finish_call_(finish_context_, head));
      lock.lock();
      ++finished_;
      if (refuse) {
        refused_ = true;
        input_over_ = true;
      }
    }
    finishing_ = false;
    // Each chunk finished went on to its write; once the input is over,
    // the idle go and the caller may be done.
    const bool over = input_over_;
    lock.unlock();
    if (over) {
      done_.notify_one();
      work_.notify_all();
    }
    lock.lock();
  }

  // Up to `n` bytes at `at` (from where the pass began) into `to`; fewer
  // only at the end of the file, or on a read error (`failed` then set).
  std::size_t read_at(std::uint8_t* to, std::size_t n, long long at, bool& failed) const;

  // Finds where the next chunk ends, from a look at the bytes before its
  // nominal end (and the one at it, to see whether the file goes on), and
  // sets the slot to that stretch. False when nothing could be read.
  bool next_chunk(Slot& s, bool& ended);

  // Where a run of `b` (no REPEAT_MARK) that begins the bytes at `lo` truly
  // begins: after a different byte, or at `start`. The bytes before `lo`
  // are read into look_ as needed. -1 on a read error.
  long long run_start(long long lo, long long start, std::uint8_t b);

  bool cut(Slot& s, long long start, long long end) {
    s.offset = start;
    s.size = static_cast<std::size_t>(end - start);
    next_ = end;
    return true;
  }

  // Makes a worker's staging room resident, on its own thread.
  static void prepare(Worker& w);

  // No more chunks are handed out: the workers not needed go. (Under run,
  // only the ordered thread sets input_over_.)
  void end_input() {
    if (input_over_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      input_over_ = true;
    }
    work_.notify_all();
  }

  // The worker's part of reading: the chunk's bytes into its room.
  void load(Slot& s, Worker& w) const;

  template <class Work>
  void serve(unsigned w, Work work) {
    prepare(workers_[w]);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++live_;
    }
    for (;;) {
      std::size_t chunk;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Once no more chunks come, those not kept for the writes go.
        const auto may_go = [&] { return quit_ || (input_over_ && live_ > writers_kept_); };
        work_.wait(lock, [&] { return taken_ < published_ || can_write() || can_finish() || can_find() || may_go(); });
        if (can_write()) {
          // Writes first: their slots hold back the reading.
          chunk = writes_taken_++;
          lock.unlock();
          write_in_place(slot(chunk));
          continue;
        }
        if (can_finish()) {
          finish_chunks(lock);
          continue;
        }
        if (taken_ == published_) {
          if (can_find()) {
            find_chunks(lock);
            continue;
          }
          --live_;
          return;
        }
        chunk = taken_++;
      }
      Slot& s = slot(chunk);
      load(s, workers_[w]);
      if (s.read == ChunkRead::Whole) work(s, workers_[w]);
      bool tell;  // the ordered thread waits for each chunk, unless the workers finish them
      {
        std::lock_guard<std::mutex> lock(mutex_);
        s.done = true;
        tell = !by_workers_;
      }
      if (tell) done_.notify_one();
    }
  }

  void stop_workers();

  // The worker's part of writing: the chunk shifted up by its lead, its
  // whole bytes written at its offset.
  void write_in_place(Slot& s);
  bool can_write() const { return writes_taken_ < writes_posted_ && writes_taken_ - writes_done_ < WRITERS; }

 private:
  const ThreadPlan& plan_;
  InFile& in_;
  const unsigned workers_count_;
  std::size_t chunk_ = 0;  // the nominal length of this pass's chunks
  std::unique_ptr<Slot[]> slots_;
  std::size_t slot_count_ = 0;
  std::unique_ptr<Worker[]> workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::size_t published_ = 0, taken_ = 0;
  bool quit_ = false;
  // Chunks found and finished by the workers (run_on_workers): found so
  // far up to published_, finished up to finished_, one worker at a time
  // at each; the finish to call, and whether a finish has refused.
  bool by_workers_ = false, reading_ = false, finishing_ = false, refused_ = false;
  std::size_t finished_ = 0;
  void* finish_context_ = nullptr;
  bool (*finish_call_)(void*, Slot&) = nullptr;
  bool input_over_ = false;    // no chunk is published after those out
  unsigned live_ = 0;          // workers serving
  unsigned writers_kept_ = 0;  // how many stay to the end for the writes
  long long base_ = 0;         // the file offset where the pass began
  long long next_ = 0;         // where the next chunk begins, from there
  std::unique_ptr<std::uint8_t[]> look_;
  bool failed_ = false, short_ = false;
  bool chunk_failed_ = false;  // a worker's read of a chunk failed (run_on_workers)
  int out_fd_ = -1;
  std::size_t keep_ = 0;
  // Writes are posted in chunk order, one per finished chunk.
  std::size_t writes_posted_ = 0, writes_taken_ = 0, writes_done_ = 0;
  int write_error_ = 0;
  long long write_error_at_ = -1;
};

}  // namespace chunk_passes
