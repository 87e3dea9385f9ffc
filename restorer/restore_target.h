// Where a restored member goes in restore mode: its name checked against
// the stored name's rules and what is there already, the temporary output
// made in the target folder, and at the end renamed into place.
#pragma once

#include <string>
#include <string_view>

#include "decoder/member_restore.h"
#include "platform/output/host_output.h"
#include "restorer/restore_member.h"

enum class Sink { None, File, Stdout };

// Where a restored file's bytes go, once its name has passed the checks.
struct Target {
  Sink sink = Sink::None;
  std::string name;   // in the target folder
  std::string shown;  // as messages show it: with the folder, control bytes as '?'
};

// The run's one output file, written by one member at a time.
HostOutput& target_output();

// Reports what the member is in messages: "INPUT: STORED" or "INPUT".
std::string member_label(const InputFile& input, std::string_view stored);

// Picks the sink for restore mode; Sink::None after a message when the
// stored name or the name's present state forbids it.
Target choose_target(RestoreRun& run, const InputFile& input, std::string_view stored);

// Renames the finished file into place and sets its time; the messages.
// True when the file is in place.
bool commit_target(RestoreRun& run, Target& t, const StampTrailer& trailer, bool force);
