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

// The run's one output file, written by one member (or one squeeze) at a time.
HostOutput& target_output();

// The folder a path's file lies in: "." for a bare name, "/" for one at the root.
std::string folder_of(std::string_view path);

// Opens the folder an input's outputs go to when no -C names one for the
// whole run: the input's own (run.folder, run.folder_fd). False after the
// message. close_output_folder closes it again (and leaves -C's open).
bool open_output_folder(RestoreRun& run, const std::string& path);
void close_output_folder(RestoreRun& run);

// A name in the run's folder as messages show it: with the folder unless
// that is ".", control characters as '?'.
std::string target_shown(const RestoreRun& run, std::string_view name);

// Whether `name` in the run's folder may take an output: absent, or with -f
// a file that is no input of the run and was not written by it. False after
// the message that says why not; `replacing`, where given, says whether an
// entry is there.
bool target_is_free(RestoreRun& run, const std::string& name, const std::string& shown, int input_fd,
                    bool* replacing = nullptr);

// Reports what the member is in messages: "INPUT: STORED" or "INPUT".
std::string member_label(const InputFile& input, std::string_view stored);

// Picks the sink for restore mode; Sink::None after a message when the
// stored name or the name's present state forbids it.
Target choose_target(RestoreRun& run, const InputFile& input, std::string_view stored);

// Renames the finished file into place and sets its time (`seconds`, the
// sound trailer's stamp as host time); the messages. True when the file is
// in place.
bool commit_target(RestoreRun& run, Target& t, const StampTrailer& trailer, long long seconds, bool force);
