#include "squeezer/wildcards.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "platform/dos/drives.h"

namespace {

constexpr int MAX_FOUND_NAMES = FOUND_NAME_SLOTS - 1;

// The storage of one expansion. The caller's list points into it, so it is
// never released before the program ends.
struct Expansion {
  std::unique_ptr<char*[]> table;
  std::array<std::unique_ptr<char[]>, MAX_FOUND_NAMES> names;
  int name_count = 0;
  std::unique_ptr<Expansion> earlier;
};

std::unique_ptr<Expansion>& kept_expansions() {
  static std::unique_ptr<Expansion> kept;
  return kept;
}

// The transfer area the searches of the expansion deliver into.
unsigned char g_transfer_area[DTA_SIZE];

// Stores the matches of one wildcard argument from slot `next` on; false when
// a found name would go to slot FOUND_NAME_SLOTS or memory runs out. The
// saved drive is selected again in every case.
bool expand_pattern(char* arg, Expansion& x, int& next, int saved_drive) {
  ExpandedPattern pattern;
  Starfill(pattern, arg);
  Fcb fcb;
  const bool searchable = Fcbmake(pattern.data(), fcb);
  const bool prefixed = has_drive_prefix(arg);
  if (prefixed) dos_select_drive(arg[0] - 'A');  // a non-letter names no drive and is ignored

  bool ok = true;
  if (searchable) {
    dos_set_dta(g_transfer_area);
    // Every match answers code 0: its entry lies at the start of the area.
    // The search reads the folder's names, which may not fit in memory:
    // that fails the expansion as a found name that does not fit does.
    try {
      for (int code = dos_search_first(fcb.data()); code != SEARCH_END; code = dos_search_next(fcb.data())) {
        EntryText text;
        Fcbname(text, g_transfer_area);
        const std::size_t text_length = std::strlen(text.data());
        const std::size_t prefix_length = prefixed ? 2 : 0;
        if (next >= FOUND_NAME_SLOTS) {
          ok = false;
          break;
        }
        std::unique_ptr<char[]> name(new (std::nothrow) char[prefix_length + text_length + 1]);
        if (!name) {
          ok = false;
          break;
        }
        if (prefixed) {
          name[0] = arg[0];
          name[1] = ':';
        }
        std::memcpy(name.get() + prefix_length, text.data(), text_length + 1);
        x.table[next++] = name.get();
        x.names[x.name_count++] = std::move(name);
      }
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  dos_select_drive(saved_drive);
  return ok;
}

// Takes out, pattern by pattern, every entry of slots 1 to next - 1 that an
// exclusion matches; the entries above move down, keeping their order.
void apply_exclusions(char** table, int& next, const char* const* exclusions, int excluded, int saved_drive) {
  for (int e = 0; e < excluded; ++e) {
    int slot = 1;
    while (slot < next) {
      if (Wildmatch(exclusions[e], table[slot], saved_drive)) {
        std::copy(table + slot + 1, table + next, table + slot);
        table[--next] = nullptr;
      } else {
        ++slot;
      }
    }
  }
}

}  // namespace

int Wildexp(int* argc, char*** argv) {
  const int saved_drive = dos_current_drive();
  const int given = *argc > 0 ? *argc : 0;

  std::unique_ptr<Expansion> x(new (std::nothrow) Expansion);
  if (!x) return -1;
  // Each argument yields at most one plain entry, and found names stop below
  // slot FOUND_NAME_SLOTS, so this many slots hold any result and its null:
  // plain arguments always find a slot.
  const std::size_t slots = static_cast<std::size_t>(FOUND_NAME_SLOTS) + static_cast<std::size_t>(given) + 1;
  x->table.reset(new (std::nothrow) char*[slots]());
  std::unique_ptr<const char*[]> exclusions(new (std::nothrow) const char*[static_cast<std::size_t>(given) + 1]);
  if (!x->table || !exclusions) return -1;

  char** table = x->table.get();
  table[0] = given > 0 ? (*argv)[0] : nullptr;
  int next = 1;
  int excluded = 0;
  char all_files[] = "*.*";  // never stored itself: it always expands
  int count = given;
  for (int i = 1; i < count; ++i) {
    char* arg = i < given ? (*argv)[i] : all_files;
    if (arg[0] == '!') {
      if (i == 1) ++count;  // "*.*" then expands after all other arguments
      exclusions[excluded++] = arg + 1;
    } else if (!Wildtest(arg)) {
      table[next++] = arg;
    } else if (!expand_pattern(arg, *x, next, saved_drive)) {
      return -1;
    }
  }
  apply_exclusions(table, next, exclusions.get(), excluded, saved_drive);

  *argc = next;
  *argv = table;
  x->earlier = std::move(kept_expansions());
  kept_expansions() = std::move(x);
  return 0;
}
