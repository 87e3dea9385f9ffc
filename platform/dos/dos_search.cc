#include "platform/dos/dos_search.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/dos/folder_names.h"

namespace {

// The bytes a found entry fills in the transfer area: the drive code and
// the 32-byte directory entry.
constexpr int FOUND_ENTRY_BYTES = 33;

// Where entries go before any DTA is set, like the default area of DOS.
unsigned char g_default_dta[DTA_SIZE];
unsigned char* g_dta = g_default_dta;

struct SearchState {
  std::shared_ptr<const DosView> entries;  // the view when search first ran
  std::size_t next = 0;                    // first entry not yet looked at
  int drive_code = 0;                      // the drive searched, 1 = A
};

SearchState& search_state() {
  static SearchState state;
  return state;
}

bool matches(const unsigned char* fcb, const FcbName& name) {
  for (int i = 0; i < 11; ++i) {
    unsigned char want = fcb[1 + i];
    if (want != '?' && want != static_cast<unsigned char>(name[i])) return false;
  }
  return true;
}

}  // namespace

void dos_set_dta(unsigned char* dta) { g_dta = dta ? dta : g_default_dta; }

int dos_search_first(const unsigned char* fcb) {
  SearchState& s = search_state();
  s.entries.reset();
  s.next = 0;
  int drive = fcb[0] == 0 ? dos_current_drive() : fcb[0] - 1;
  s.drive_code = drive + 1;
  std::string directory;
  if (drive_directory(drive, directory)) s.entries = dos_directory_view(directory);
  return dos_search_next(fcb);
}

int dos_search_next(const unsigned char* fcb) {
  SearchState& s = search_state();
  if (!s.entries) return SEARCH_END;
  while (s.next < s.entries->size()) {
    const DosEntry& entry = (*s.entries)[s.next++];
    if (!matches(fcb, entry.fcb_name)) continue;
    std::memset(g_dta, 0, FOUND_ENTRY_BYTES);
    g_dta[0] = static_cast<unsigned char>(s.drive_code);
    std::memcpy(g_dta + 1, entry.fcb_name.data(), entry.fcb_name.size());
    return 0;
  }
  return SEARCH_END;
}
