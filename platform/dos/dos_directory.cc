// The DOS view of host folders, taken from the folder's kept names.
#include <sys/stat.h>

#include <algorithm>

#include "platform/dos/folder_names.h"
#include "platform/dos/folder_record.h"

namespace {

bool leads_to_file(const std::string& directory, const Spelling& spelling) {
  if (spelling.kind == EntryKind::File) return true;
  struct stat st;
  return stat((directory + "/" + spelling.host_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Of the host spellings of one DOS name, the one that DOS sees: the
// smallest that is a regular file, so the view is the same on every run.
const Spelling* standing_spelling(const std::string& directory, const std::vector<Spelling>& spellings) {
  const Spelling* best = nullptr;
  for (const Spelling& s : spellings)
    if ((!best || s.host_name < best->host_name) && leads_to_file(directory, s)) best = &s;
  return best;
}

std::shared_ptr<const DosView> make_view(const std::string& directory, const FolderRecord& record) {
  auto view = std::make_shared<DosView>();
  view->reserve(record.names.size());
  for (const auto& [fcb_name, spellings] : record.names)
    if (const Spelling* s = standing_spelling(directory, spellings))
      view->push_back({fcb_name, fcb_text(fcb_name), s->host_name});
  std::sort(view->begin(), view->end(), [](const DosEntry& a, const DosEntry& b) { return a.text < b.text; });
  return view;
}

}  // namespace

bool find_dos_entry(const std::string& directory, const FcbName& wanted, std::string& host_name) {
  const FolderRecord* record = folder_record(directory);
  if (!record) return false;
  auto found = record->names.find(wanted);
  if (found == record->names.end()) return false;
  const Spelling* s = standing_spelling(directory, found->second);
  if (!s) return false;
  host_name = s->host_name;
  return true;
}

bool find_dos_entry_rechecked(const std::string& directory, const FcbName& wanted, std::string& host_name) {
  if (find_dos_entry(directory, wanted, host_name)) return true;
  return forget_adopted_names(directory) && find_dos_entry(directory, wanted, host_name);
}

std::shared_ptr<const DosView> dos_directory_view(const std::string& directory) {
  FolderRecord* record = folder_record(directory);
  if (!record) return std::make_shared<const DosView>();
  if (!record->view) record->view = make_view(directory, *record);
  return record->view;
}
