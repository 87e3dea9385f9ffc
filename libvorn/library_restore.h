// What the restore calls tell of a member, filled the one way for every
// call: the buffer and descriptor calls and the push restorer.
#pragma once

#include <cstdint>

#include "decoder/member_restore.h"
#include "libvorn/vorn.h"

// The header's part: the stored name and checksum; sizes 0, no stamp.
void describe_header(const char* stored_name, std::uint16_t checksum, vorn_member& m);

// The trailer's part: a stamp only where the trailer is sound and its
// words name a date and time that can be (all-zero words name none).
void describe_trailer(const StampTrailer& trailer, vorn_member& m);
