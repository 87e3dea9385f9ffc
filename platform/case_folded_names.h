// Finding a host directory entry by its whole name with ASCII case ignored,
// as an output name that is no DOS name must find the file it replaces.
#pragma once

#include <string>
#include <string_view>

// The entry of `directory` whose name equals `name` but for case; of
// several, the smallest spelling. The names are read once while the
// directory stays unchanged, so looking up many names costs one read.
bool find_entry_ignoring_case(const std::string& directory, std::string_view name, std::string& host_name);

// Tells the index that this program has just put an entry into a directory
// (a finished output renamed into place), so the names it has read stay
// good; any other change to the directory makes it read the names anew.
void note_case_folded_entry(const std::string& directory, const std::string& name);
