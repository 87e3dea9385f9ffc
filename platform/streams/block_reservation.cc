/*
 * Keeps a reserved range ahead of a file's writes and trims it afterwards; the first refusal stops
 * further reserving, and both methods restore errno so that their own failures stay hidden.
 */
#include "platform/streams/block_reservation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

void BlockReservation::cover(long long upto, long long ahead) {
#if defined(FALLOC_FL_KEEP_SIZE) && !defined(__EMSCRIPTEN__)  // the WebAssembly C library declares it, has none
  if (fd_ < 0 || refused_ || upto <= end_) return;
  const int saved = errno;
  // With end_ 0, upto 100 and ahead 50, 150 bytes are reserved and end_ becomes 150.
  if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(end_), static_cast<off_t>(upto + ahead - end_)) == 0) {
    end_ = upto + ahead;
  } else {
    refused_ = true;
  }
  errno = saved;
#else
  (void)upto;
  (void)ahead;
  refused_ = true;
#endif
}

void BlockReservation::release() const {
  if (fd_ < 0 || end_ <= from_) return;
  const int saved = errno;
  struct stat st;
  if (fstat(fd_, &st) == 0 && st.st_size < end_) (void)!ftruncate(fd_, st.st_size);
  errno = saved;
}
