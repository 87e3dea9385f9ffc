/*
 * Decides where each restored file goes and puts it there. choose_target turns the stored name
 * into a usable one, checks that nothing forbids it and creates the single shared output; the
 * caller writes the bytes through target_output, and commit_target then gives that output its
 * name. One output is pending at a time, so each must be committed or discarded before the next is
 * chosen. run.folder_fd must be open before a target is chosen and stay open until its commit.
 */
#include "restorer/restore_target.h"

#include <cerrno>

#include "format/file_names.h"
#include "platform/output/protected_files.h"
#include "platform/process/process.h"
#include "restorer/report.h"

namespace {

HostOutput g_output;

}  // namespace

HostOutput& target_output() { return g_output; }

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/", since cutting at position 0 would
// leave an empty name.
std::string folder_of(std::string_view path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string_view::npos) return ".";
  return cut == 0 ? "/" : std::string(path.substr(0, cut));
}

// With -C the run has opened one folder for every input, so nothing is opened here and
// close_output_folder leaves that descriptor alone.
bool open_output_folder(RestoreRun& run, const std::string& path) {
  if (!run.options->folder.empty()) return true;
  run.folder = folder_of(path);
  run.folder_fd = host_folder_open(run.folder.c_str());
  if (run.folder_fd >= 0) return true;
  report_error(run.folder, host_error_text(errno));
  return false;
}

void close_output_folder(RestoreRun& run) {
  if (!run.options->folder.empty()) return;
  host_close(run.folder_fd);
  run.folder_fd = -1;
}

std::string target_shown(const RestoreRun& run, std::string_view name) {
  std::string shown = shown_name(name);
  const std::string& folder = run.folder;
  if (folder == ".") return shown;
  // A folder that ends in a slash gets no second one: "/" and "x" give "/x", "out" and "x" give
  // "out/x".
  return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + shown;
}

bool target_is_free(RestoreRun& run, const std::string& name, const std::string& shown, int input_fd, bool* replacing) {
  HostFileId id;
  TargetState state = host_target_state(run.folder_fd, name.c_str(), input_fd, &id);
  // Taken before the checks below, but it matters only when they pass: then true means a regular
  // file that -f lets go.
  if (replacing) *replacing = state != TargetState::Absent;
  // Another name of an input (a hard link, another spelling) would lose it;
  // a file this run made holds an earlier output, which -f does not undo.
  if (state == TargetState::File && is_input_of_run(id)) state = TargetState::IsInput;
  if (state != TargetState::Absent && was_written_this_run(id)) {
    report_error(shown, "was already written by this run");
    return false;
  }
  switch (state) {
    case TargetState::Absent: break;
    case TargetState::File:
      if (run.options->force) break;
      report_error(shown, "already exists; use -f to replace it");
      return false;
    case TargetState::IsInput: report_error(shown, "is an input of this run; not replaced"); return false;
    case TargetState::Folder: report_error(shown, "exists and is not a regular file; not replaced"); return false;
  }
  return true;
}

std::string member_label(const InputFile& input, std::string_view stored) {
  return stored.empty() ? input.shown : input.shown + ": " + shown_name(stored);
}

Target choose_target(RestoreRun& run, const InputFile& input, std::string_view stored) {
  Target t;
  std::string name;
  std::string label = member_label(input, stored);
  const NameVerdict verdict = restore_name(stored, name);
  if (verdict != NameVerdict::Usable) {
    report_error(label, std::string(name_refusal(verdict)) + " (use -c to restore the bytes)");
    return t;
  }
  t.name = name;
  t.shown = target_shown(run, name);
  bool replacing = false;
  if (!target_is_free(run, t.name, t.shown, input.fd, &replacing)) return t;
  if (!host_output_create(g_output, run.folder_fd, replacing)) {
    report_error(t.shown, host_error_text(errno));
    return t;
  }
  // Set only once the output exists; after an earlier return restore_member still decodes the
  // member, to stay in step with the input, but commits nothing.
  t.sink = Sink::File;
  return t;
}

// The name is applied only here, which lets a salvaged member take its ".damaged" name late.
// `seconds` is read only for a sound trailer.
bool commit_target(RestoreRun& run, Target& t, const StampTrailer& trailer, long long seconds, bool force) {
  bool stamp_set = false;
  bool sound = trailer.status == TrailerStatus::Sound;
  host_take_input_mode(g_output, run.has_mode_input ? &run.mode_input : nullptr);
  if (sound) {
    // The stamp was turned into host time when the trailer was checked;
    // converting it again would read the zone's rules once more.
    g_output.time_seconds = g_output.access_seconds = seconds;
    g_output.time_nanoseconds = g_output.access_nanoseconds = 0;
  }
  switch (host_output_commit(g_output, t.name.c_str(), force, nullptr, stamp_set)) {
    case CommitResult::Done: break;
    case CommitResult::Exists: report_error(t.shown, "already exists; use -f to replace it"); return false;
    case CommitResult::Failed: report_error(t.shown, host_error_text(errno)); return false;
  }
  // Recorded only after a successful commit, so a second member with the same name is refused even
  // under -f.
  note_written_this_run(g_output.id);
  if (g_output.mode_refused)
    report_warning(t.shown, std::string("permissions not set: ") + host_error_text(g_output.mode_refused));
  if (sound && !stamp_set) report_warning(t.shown, "time not set");
  return true;
}
