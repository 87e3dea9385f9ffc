// The ways a host may offer unnamed files, for output tests run once per
// way (set_unnamed_support), with the entries that an unfinished output
// shows in its folder under each.
#pragma once

#include <cstddef>

#include "platform/output/unnamed_file.h"

struct UnnamedCase {
  UnnamedSupport support;
  std::size_t entries_while_written;
};

inline constexpr UnnamedCase UNNAMED_CASES[] = {
    {UnnamedSupport::Host, 0},
    {UnnamedSupport::FdLinksOnly, 0},
    {UnnamedSupport::NoCreate, 1},
    {UnnamedSupport::NoLinkLater, 1},
};
