#include "encoder/chunk_pipeline.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "encoder/chunk_joiner.h"
#include "encoder/chunk_passes.h"
#include "encoder/pack_loops.h"
#include "encoder/run_coder.h"
#include "platform/streams/in_file.h"

namespace chunk_passes {

namespace {

std::size_t page_size() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// With 4096-byte pages, 1 and 4096 both give 4096, 4097 gives 8192, and 0 stays 0.
std::size_t whole_pages(std::size_t size) {
  const std::size_t page = page_size();
  return (size + page - 1) / page * page;
}

}  // namespace

void release_pages(std::uint8_t* room, std::size_t& touched, std::size_t keep) {
  // Rounding up spares the page that holds the last kept byte. With 4096-byte pages, keep 5000 and
  // touched 20000, bytes 8192 to 20479 are given back and touched becomes 8192.
  keep = whole_pages(keep);
  if (touched <= keep) return;
  madvise(room + keep, whole_pages(touched) - keep, MADV_DONTNEED);
  touched = keep;
}

unsigned Pipeline::workers_for(const ThreadPlan& plan, const InFile& in) {
  const unsigned long long size = in.size_at_open > 0 ? static_cast<unsigned long long>(in.size_at_open) : 0;
  const unsigned long long chunks = plan.chunk_size > 0 ? (size + plan.chunk_size - 1) / plan.chunk_size : 1;
  unsigned n = plan.threads < MOST_THREADS_PER_FILE ? plan.threads : MOST_THREADS_PER_FILE;
  if (chunks < n) n = chunks > 0 ? static_cast<unsigned>(chunks) : 1;
  return n;
}

bool Pipeline::make_rooms(bool with_bits) {
  chunk_ = with_bits ? plan_.chunk_size : plan_.chunk_size * COUNTING_SPAN;
  // The window: the chunks found, worked and waiting their turn. Without
  // bit buffers a slot costs next to nothing, so the first pass's window
  // is deep enough that the workers seldom wait on the ordered thread.
  const std::size_t count = with_bits ? workers_count_ + 2 : COUNTING_WINDOW * workers_count_ + 2;
  slots_.reset(new (std::nothrow) Slot[count]);
  workers_.reset(new (std::nothrow) Worker[workers_count_]);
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
  writers_kept_ = with_bits ? static_cast<unsigned>(WRITERS) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (with_bits) {
      // The most a chunk can pack to: two symbols for each byte, three
      // more at each piece's end, each of at most 16 bits. Only the pages
      // written become resident.
      const std::size_t most = 4 * (plan_.chunk_size + MAX_RUN) + 6 * (plan_.chunk_size / PIECE + 2) + 64;
      void* bits = nullptr;
      if (posix_memalign(&bits, page_size(), whole_pages(most)) != 0) return false;
      slots_[i].bits.reset(static_cast<std::uint8_t*>(bits));
      slots_[i].touched = 0;  // made resident by the first worker to take it
    }
  }
  for (unsigned w = 0; w < workers_count_; ++w) {
    if (!in_.memory) {
      workers_[w].input.reset(new (std::nothrow) std::uint8_t[chunk_ + MAX_RUN]);
      if (!workers_[w].input) return false;
    }
    void* staged = nullptr;
    if (posix_memalign(&staged, page_size(), whole_pages(pre_coded_room(PIECE))) != 0) return false;
    workers_[w].staged.reset(static_cast<std::uint8_t*>(staged));
    for (auto& table : workers_[w].tally.tables) table.fill(0);
    workers_[w].counts.fill(0);
  }
  return true;
}

std::size_t Pipeline::read_at(std::uint8_t* to, std::size_t n, long long at, bool& failed) const {
  const long long from = base_ + at;
  if (in_.memory) {
    const std::size_t size = in_.memory_size;
    const std::size_t start = static_cast<std::size_t>(from) < size ? static_cast<std::size_t>(from) : size;
    const std::size_t got = std::min(n, size - start);
    if (got > 0) std::memcpy(to, in_.memory + start, got);
    return got;
  }
  return read_fully_at(in_.fd, from, to, n, failed);
}

bool Pipeline::next_chunk(Slot& s, bool& ended) {
  const long long start = next_;
  long long end = start + static_cast<long long>(chunk_);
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
    // The rule on the bytes in hand; only a run that fills them all may
    // begin before them, and is then cut from where it truly begins.
    const std::size_t n = static_cast<std::size_t>(end - lo);
    long long at = lo + static_cast<long long>(chunk_length(look_.get(), n, false));
    if (lo > start && last_run_start(look_.get(), n) == 0) {
      const long long q = run_start(lo, start, look_[0]);
      if (q < 0) return false;
      at = q + static_cast<long long>(cut_in_run(0, static_cast<std::size_t>(end - q)));
    }
    if (at > start) return cut(s, start, at);
    end += static_cast<long long>(chunk_);  // a chunk shorter than a run's cut: take more
  }
}

long long Pipeline::run_start(long long lo, long long start, std::uint8_t b) {
  const std::uint8_t* bytes = look_.get();
  while (lo > start) {
    const long long before = std::max(start, lo - static_cast<long long>(LOOK));
    const std::size_t n = static_cast<std::size_t>(lo - before);
    bool failed = false;
    if (read_at(look_.get(), n, before, failed) != n) {
      failed_ = true;
      return -1;
    }
    std::size_t k = n;
    while (k > 0 && bytes[k - 1] == b) --k;
    if (k > 0) return before + static_cast<long long>(k);
    lo = before;
  }
  return start;
}

void Pipeline::prepare(Worker& w) { std::memset(w.staged.get(), 0, pre_coded_room(PIECE)); }

void Pipeline::load(Slot& s, Worker& w) const {
  if (s.bits && s.touched < plan_.chunk_size) {
    // What most chunks pack to is made resident at once, so that the
    // memory of a run does not follow how well its chunks pack; the
    // workers fault it in side by side.
    std::memset(s.bits.get() + s.touched, 0, plan_.chunk_size - s.touched);
    s.touched = plan_.chunk_size;
  }
  if (in_.memory) {
    s.data = in_.memory + static_cast<std::size_t>(base_ + s.offset);
    s.read = ChunkRead::Whole;
    return;
  }
  bool failed = false;
  const std::size_t got = read_at(w.input.get(), s.size, s.offset, failed);
  s.data = w.input.get();
  s.read = failed ? ChunkRead::Failed : got < s.size ? ChunkRead::Short : ChunkRead::Whole;
}

void Pipeline::write_in_place(Slot& s) {
  // Shifted up in place: each word is loaded before the store over it.
  std::uint8_t* const p = s.bits.get();
  const unsigned up = s.lead_bits;
  std::uint64_t carry = s.lead;
  std::size_t n = s.whole;
  if (up > 0) shift_up(p, p, n, up, carry);
  if (up + s.tail_bits >= 8) p[n++] = static_cast<std::uint8_t>(carry | static_cast<std::uint64_t>(s.tail) << up);
  int error = 0;
  bool tell;
  for (std::size_t done = 0; done < n;) {
    const ssize_t put =
        pwrite(out_fd_, p + done, n - done, static_cast<off_t>(s.write_at + static_cast<long long>(done)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error = put < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  release_pages(p, s.touched, keep_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error != 0 && (write_error_ == 0 || s.write_at < write_error_at_)) {
      write_error_ = error;
      write_error_at_ = s.write_at;
    }
    s.writing = false;
    ++writes_done_;
    // The ordered thread waits for the slot, or (the workers placing the
    // chunks) only for the last write.
    tell = !by_workers_ || (input_over_ && finished_ == published_ && writes_done_ == writes_posted_);
  }
  if (tell) done_.notify_one();
  work_.notify_one();  // a write held back for want of a writer may go
}

void Pipeline::stop_workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that a worker between testing its condition and going to sleep cannot
    // miss the wake-up.
    quit_ = true;
  }
  work_.notify_all();
  // Workers finish every published chunk before they leave, so the join may wait for work still in
  // flight.
  for (auto& t : threads_) t.join();
  threads_.clear();
}

}  // namespace chunk_passes
