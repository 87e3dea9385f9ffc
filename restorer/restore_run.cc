#include "restorer/restore_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/squeezed_header.h"
#include "format/file_names.h"
#include "platform/output/host_output.h"
#include "platform/output/pending_output.h"
#include "platform/process/process.h"
#include "platform/streams/out_stream.h"
#include "platform/threads/threads.h"
#include "restorer/report.h"
#include "restorer/restore_member.h"
#include "restorer/restore_target.h"
#include "restorer/squeeze_input.h"
#include "restorer/tree_walk.h"

namespace {

InFile g_in;
SqueezedHeader g_header;
Progress g_progress;

// Host conventions: text goes out as it stands, LF ending a line.
void put_text(OutStream& s, const char* text) {
  out_put_bytes(s, text, std::strlen(text));
  out_flush(s);
}

// The message for a header that could not be read; the first squeezed file
// of an input is told apart from what follows a complete one.
const char* header_failure(HeaderStatus status, bool first) {
  switch (status) {
    case HeaderStatus::Squeezed: return nullptr;
    case HeaderStatus::NoInput: return first ? "not in squeezed format" : nullptr;
    case HeaderStatus::NotSqueezed: return first ? "not in squeezed format" : nullptr;
    case HeaderStatus::Truncated: return "truncated header";
    case HeaderStatus::NameTooLong: return "stored name longer than 127 bytes";
    case HeaderStatus::BadTreeSize: return "invalid decode tree size";
    case HeaderStatus::BadTree: return "invalid decode tree";
    case HeaderStatus::ReadError: return "read error";
  }
  return "read error";
}

// Skips the NUL and 0x1A bytes that copies pad a file with (to a record of
// 128 bytes, 0x1A being DOS's end of file). True when the input ends with
// them. Otherwise the next byte is left in the input and `padded` says
// whether any padding came before it.
bool skip_padding(InFile& in, bool& padded) {
  padded = false;
  for (;;) {
    int c = in_get(in);
    if (c == END_OF_INPUT) return !in.error;
    if (c != 0x00 && c != 0x1A) {
      // The byte came from the buffer just now, so it can be handed back.
      --in.pos;
      return false;
    }
    padded = true;
  }
}

// Copies an input from its first byte to standard output unchanged; the
// magic test read only from the first buffer, which is still in hand.
void copy_unchanged(RestoreRun& run, InFile& in, const std::string& shown) {
  if (!in_rewind(in)) {
    report_error(shown, "read error");
    return;
  }
  const unsigned char* data;
  while (std::size_t size = in_take_block(in, &data)) {
    if (!out_put_bytes(standard_output(), data, size)) {
      report_stdout_error(standard_output().error_code);
      run.stdout_failed = true;
      return;
    }
  }
  if (in.error) report_error(shown, "read error");
}

// Every squeezed file of one input, in order. A file that -r came upon
// (`walked`) and that is no squeezed file is passed over without a word.
void restore_input(RestoreRun& run, const std::string& path, const std::string& shown, bool walked) {
  const Options& o = *run.options;
  bool from_stdin = path == "-";
  InputFile input;
  input.shown = shown;
  // Standard input's files take 0666 less the umask, as new files do. One
  // look at the input serves its size and the mode of every file it holds.
  struct stat st;
  input.fd = from_stdin ? 0 : host_open_input(path.c_str(), &st);
  if (input.fd < 0) {
    report_error(input.shown, host_error_text(errno));
    return;
  }
  if (from_stdin && host_is_terminal(0) && !o.force) {
    report_error({}, "squeezed data is not read from a terminal; use -f to force it");
    return;
  }
  // Standard input goes to standard output, as gunzip's does, unless -C
  // asks for files.
  run.mode = from_stdin && o.mode == Mode::Restore && o.folder.empty() ? Mode::ToStdout : o.mode;
  // Restored bytes appended to the file being read would be read back as
  // part of it, and the input would be changed.
  if (run.mode == Mode::ToStdout && is_standard_output_file(input.fd)) {
    report_error(input.shown, "is the output file");
    if (!from_stdin) host_close(input.fd);
    return;
  }
  if (run.mode == Mode::Restore && !from_stdin && !open_output_folder(run, path)) {
    host_close(input.fd);
    return;
  }
  const bool looked = !from_stdin || fstat(input.fd, &st) == 0;
  run.has_mode_input = looked && !from_stdin;
  if (run.has_mode_input) run.mode_input = st;
  in_open_descriptor(g_in, input.fd);
  if (run.has_mode_input && S_ISREG(st.st_mode)) {
    // What the open saw, as in_open keeps it: a file read whole in one
    // buffer needs no read to find its end, and one too small for the
    // threads no second look to find that out.
    g_in.size_at_open = static_cast<long long>(st.st_size);
    g_in.device = static_cast<unsigned long long>(st.st_dev);
    g_in.inode = static_cast<unsigned long long>(st.st_ino);
    g_in.mode = static_cast<unsigned>(st.st_mode);
  }
  input.in = &g_in;
  input.progress = &g_progress;
  // Standard error stays what it was for the whole run: asked once.
  static const bool error_is_terminal = host_is_terminal(2);
  const long long size = looked && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
  progress_start(g_progress, input.shown, size, error_is_terminal && !o.quiet);

  for (bool first = true; !run.stdout_failed; first = false) {
    if (!first) {
      bool padded = false;
      if (skip_padding(g_in, padded)) break;
      if (padded) {
        progress_end(g_progress);
        report_warning(input.shown, "trailing garbage ignored");
        break;
      }
    }
    long long start = input_offset(g_in);
    HeaderStatus status = read_squeezed_header(g_in, ReadMode::Strict, g_header);
    if (first && walked && (status == HeaderStatus::NotSqueezed || status == HeaderStatus::NoInput)) {
      if (o.verbose) report_note(input.shown + ": not squeezed; skipped");
      break;
    }
    if (first && o.force && run.mode == Mode::ToStdout &&
        (status == HeaderStatus::NotSqueezed || status == HeaderStatus::NoInput)) {
      // gzip -cdf: what is not squeezed goes out as it stands.
      copy_unchanged(run, g_in, input.shown);
      break;
    }
    if (const char* failure = header_failure(status, first)) {
      progress_end(g_progress);
      report_error(input.shown, failure);
      break;
    }
    if (status == HeaderStatus::NotSqueezed) {
      // What follows the members restored is no squeezed file: they stand.
      progress_end(g_progress);
      report_warning(input.shown, "trailing garbage ignored");
      break;
    }
    if (status != HeaderStatus::Squeezed) break;
    if (!restore_member(run, input, g_header, start)) break;
  }
  progress_end(g_progress);
  if (from_stdin) g_in.fd = -1;  // standard input stays open for the next "-"
  in_close(g_in);
  if (run.mode == Mode::Restore && !from_stdin) close_output_folder(run);
}

// One input of the run, named on the command line or found by -r.
struct RunInput {
  std::string path;  // "-": standard input
  std::string shown;
  bool walked = false;
  WalkedKind kind = WalkedKind::File;
  int error = 0;  // WalkedKind::Failed: why
};

// The command line's names, with each folder that -r goes through replaced
// by what is under it.
std::vector<RunInput> run_inputs(const Options& o) {
  std::vector<RunInput> inputs;
  for (const std::string& path : o.files) {
    struct stat st;
    if (!o.recursive || path == "-" || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      inputs.push_back({path, path == "-" ? "stdin" : path});
      continue;
    }
    for (const WalkedEntry& e : walk_tree(path)) inputs.push_back({e.path, shown_text(e.path), true, e.kind, e.error});
  }
  return inputs;
}

// One input in its turn; what -r passes over is named under -v.
void run_input(RestoreRun& run, const RunInput& input) {
  switch (input.kind) {
    case WalkedKind::File: break;
    case WalkedKind::Skipped:
      if (run.options->verbose) report_note(input.shown + ": not a regular file; skipped");
      return;
    case WalkedKind::Failed: report_error(input.shown, host_error_text(input.error)); return;
  }
  if (run.options->squeeze)
    squeeze_input(run, input.path, input.shown, input.walked);
  else
    restore_input(run, input.path, input.shown, input.walked);
}

}  // namespace

int run_restorer(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Options options;
  std::string error;
  switch (parse_options(args, options, error)) {
    case ParseResult::Run: break;
    case ParseResult::Help: put_text(standard_output(), help_text()); return 0;
    case ParseResult::Version: put_text(standard_output(), version_text()); return 0;
    case ParseResult::Invalid:
      report_error({}, error);
      put_text(standard_error(), "Try 'unvorn --help' for more information.\n");
      return 1;
  }
  start_report(!options.quiet);
  if (options.files.empty()) options.files.push_back("-");

  RestoreRun run;
  run.options = &options;
  install_output_cleanup(BrokenPipe::IsError);
  const bool makes_files = options.squeeze ? options.mode != Mode::ToStdout : options.mode == Mode::Restore;
  if (makes_files && !options.folder.empty()) {
    run.folder = options.folder;
    run.folder_fd = host_folder_open(options.folder.c_str());
    if (run.folder_fd < 0) {
      report_error(options.folder, host_error_text(errno));
      return 1;
    }
  }
  // Every input is known before the first output is made, so that none is
  // replaced by a file made before its turn comes.
  const std::vector<RunInput> inputs = run_inputs(options);
  for (const RunInput& input : inputs) {
    HostFileId id;
    if (input.kind != WalkedKind::File) continue;
    if (input.path == "-" ? host_descriptor_id(0, id) : host_path_id(input.path.c_str(), id)) protect_input(id);
  }
  for (const RunInput& input : inputs) {
    if (run.stdout_failed) break;
    run_input(run, input);
  }
  if (options.mode == Mode::List && run.listed > 1) {
    std::string total = list_total(run.listed_squeezed, run.listed_restored);
    if (!out_put_bytes(standard_output(), total.data(), total.size()) && !run.stdout_failed) {
      report_stdout_error(standard_output().error_code);
      run.stdout_failed = true;
    }
  }
  if (!options.folder.empty()) host_close(run.folder_fd);
  return run_status();
}
