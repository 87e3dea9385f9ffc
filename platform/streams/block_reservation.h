// Disk blocks reserved ahead of writes by position into a regular file,
// its size left as it is: a write into blocks held already costs much less
// than one that must find each page its block. Reserving is only a
// speed-up: where the host refuses it (no room, no such call), the writes
// go on and fail, if they must, where they would have. One thread reserves.
#pragma once

class BlockReservation {
 public:
  BlockReservation() = default;
  BlockReservation(int fd, long long from) : fd_(fd), end_(from), from_(from) {}

  // Reserves through `upto`, and `ahead` bytes past it, unless done already.
  void cover(long long upto, long long ahead);

  // Gives back what was reserved past the file's end (cutting a file to
  // its own size frees the blocks beyond it).
  void release() const;

 private:
  int fd_ = -1;
  long long end_ = 0;  // reserved up to here
  long long from_ = 0;
  bool refused_ = false;
};

// How far ahead of the writes blocks are reserved: enough that reserving
// seldom holds the file's lock, little enough that what an early guess of
// the stream's length reserves too much is soon given back.
constexpr long long RESERVE_AHEAD = 8 << 20;
