#include "restorer/restore_run.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/squeezed_header.h"
#include "platform/output/host_output.h"
#include "platform/output/pending_output.h"
#include "platform/process/process.h"
#include "platform/streams/out_stream.h"
#include "platform/threads/threads.h"
#include "restorer/report.h"
#include "restorer/restore_member.h"

namespace {

// The mode that writes least of the two.
Mode safer(Mode a, Mode b) {
  auto rank = [](Mode m) {
    switch (m) {
      case Mode::List: return 3;
      case Mode::Test: return 2;
      case Mode::ToStdout: return 1;
      case Mode::Restore: break;
    }
    return 0;
  };
  return rank(a) >= rank(b) ? a : b;
}

// One option letter without an argument; false for an unknown letter.
bool apply_letter(char c, Options& o, ParseResult& special) {
  switch (c) {
    case 'c': o.mode = safer(o.mode, Mode::ToStdout); return true;
    case 't': o.mode = safer(o.mode, Mode::Test); return true;
    case 'l': o.mode = safer(o.mode, Mode::List); return true;
    case 'f': o.force = true; return true;
    case 'k': return true;  // the squeezed file is always kept
    case 'd': return true;  // gzip's "decompress": restoring is all unvorn does
    case 'q':
      o.quiet = true;
      o.verbose = false;
      return true;
    case 'v':
      o.verbose = true;
      o.quiet = false;
      return true;
    case 'h': special = ParseResult::Help; return true;
    case 'V':
      if (special != ParseResult::Help) special = ParseResult::Version;
      return true;
    default: return false;
  }
}

struct LongOption {
  std::string_view name;
  char letter;  // 'C' and 'T' take an argument
};
constexpr LongOption LONG_OPTIONS[] = {
    {"stdout", 'c'},     {"to-stdout", 'c'},  {"test", 't'},      {"list", 'l'},    {"force", 'f'},
    {"keep", 'k'},       {"quiet", 'q'},      {"verbose", 'v'},   {"help", 'h'},    {"version", 'V'},
    {"decompress", 'd'}, {"uncompress", 'd'}, {"directory", 'C'}, {"threads", 'T'},
};

// Takes the argument of -C or -T; false with `error` set for a bad thread count.
bool apply_argument(char letter, std::string_view value, Options& o, std::string& error) {
  if (letter == 'C') {
    o.folder = std::string(value);
    return true;
  }
  o.threads = parse_thread_count(value);
  if (o.threads == 0) error = "invalid number of threads: '" + std::string(value) + "'";
  return o.threads != 0;
}

// The long option that `name` names: itself, or the one option it is a
// prefix of (several names of one option count as one), as getopt_long
// takes them. nullptr with `error` set otherwise.
const LongOption* find_long_option(std::string_view name, std::string_view word, std::string& error) {
  const LongOption* found = nullptr;
  bool ambiguous = false;
  std::string candidates;
  for (const LongOption& l : LONG_OPTIONS) {
    if (l.name == name) return &l;
    if (l.name.substr(0, name.size()) != name) continue;
    candidates += " '--" + std::string(l.name) + "'";
    if (found && found->letter != l.letter) ambiguous = true;
    if (!found) found = &l;
  }
  if (ambiguous) {
    error = "option '" + std::string(word) + "' is ambiguous; possibilities:" + candidates;
    return nullptr;
  }
  if (!found) error = "unrecognized option '" + std::string(word) + "'";
  return found;
}

}  // namespace

ParseResult parse_options(const std::vector<std::string>& args, Options& o, std::string& error) {
  ParseResult special = ParseResult::Run;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (options_ended || a.size() < 2 || a[0] != '-') {
      o.files.emplace_back(a);
      continue;
    }
    if (a == "--") {
      options_ended = true;
      continue;
    }
    if (a.substr(0, 2) == "--") {
      std::string_view name = a.substr(2);
      std::string_view value;
      bool has_value = false;
      if (auto eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        has_value = true;
      }
      const LongOption* option = find_long_option(name, a, error);
      if (!option) return ParseResult::Invalid;
      if (option->letter == 'C' || option->letter == 'T') {
        if (!has_value) {
          if (i + 1 == args.size()) {
            error = "option '--" + std::string(option->name) + "' requires an argument";
            return ParseResult::Invalid;
          }
          value = args[++i];
        }
        if (!apply_argument(option->letter, value, o, error)) return ParseResult::Invalid;
        continue;
      }
      if (has_value) {
        error = "option '--" + std::string(option->name) + "' doesn't allow an argument";
        return ParseResult::Invalid;
      }
      apply_letter(option->letter, o, special);
      continue;
    }
    for (std::size_t k = 1; k < a.size(); ++k) {
      if (a[k] == 'C' || a[k] == 'T') {
        std::string_view value;
        if (k + 1 < a.size()) {
          value = a.substr(k + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          error = std::string("option requires an argument -- '") + a[k] + "'";
          return ParseResult::Invalid;
        }
        if (!apply_argument(a[k], value, o, error)) return ParseResult::Invalid;
        break;
      }
      if (!apply_letter(a[k], o, special)) {
        error = std::string("invalid option -- '") + a[k] + "'";
        return ParseResult::Invalid;
      }
    }
  }
  return special;
}

const char* help_text() {
  return "Usage: unvorn [OPTION]... [FILE]...\n"
         "Restore squeezed FILEs (made by vorn) to the names stored in them, byte for byte.\n"
         "With no FILE, or when FILE is -, read standard input.\n"
         "\n"
         "  -c, --stdout         write the restored bytes to standard output; make no file\n"
         "                       (also --to-stdout; with -f, data that is not squeezed is\n"
         "                       copied unchanged)\n"
         "  -d, --decompress     restore (the default; also --uncompress)\n"
         "  -t, --test           check each squeezed file; make no file\n"
         "  -l, --list           list squeezed size, restored size, ratio, stamp and name\n"
         "  -f, --force          replace existing files\n"
         "  -k, --keep           keep the squeezed files (always done)\n"
         "  -C, --directory=DIR  restore into DIR instead of the current folder\n"
         "  -T, --threads=N      decode a large file with N threads (default: all CPUs,\n"
         "                       at most VORN_THREADS)\n"
         "  -q, --quiet          suppress warnings\n"
         "  -v, --verbose        report each file restored or checked\n"
         "  -h, --help           show this help and exit\n"
         "  -V, --version        show the version and exit\n"
         "\n"
         "Long options may be cut to any prefix that names only one (--std, --dir=DIR).\n"
         "Exit status: 0 when all went well, 1 on any error, 2 when only warnings were given.\n";
}

const char* version_text() { return "unvorn " VORN_VERSION "\n"; }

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

// Every squeezed file of one input, in order.
void restore_input(RestoreRun& run, const std::string& path) {
  const Options& o = *run.options;
  bool from_stdin = path == "-";
  InputFile input;
  input.shown = from_stdin ? "stdin" : path;
  input.fd = from_stdin ? 0 : host_open_input(path.c_str());
  if (input.fd < 0) {
    report_error(input.shown, host_error_text(errno));
    return;
  }
  if (from_stdin && host_is_terminal(0) && !o.force) {
    report_error({}, "squeezed data is not read from a terminal; use -f to force it");
    return;
  }
  // Restored bytes appended to the file being read would be read back as
  // part of it, and the input would be changed.
  if (o.mode == Mode::ToStdout && is_standard_output_file(input.fd)) {
    report_error(input.shown, "is the output file");
    if (!from_stdin) host_close(input.fd);
    return;
  }
  // Standard input's files take 0666 less the umask, as new files do.
  run.mode_from_fd = from_stdin ? -1 : input.fd;
  in_open_descriptor(g_in, input.fd);
  input.in = &g_in;
  input.progress = &g_progress;
  progress_start(g_progress, input.shown, host_input_size(input.fd), host_is_terminal(2) && !o.quiet);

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
    if (first && o.force && o.mode == Mode::ToStdout &&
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
  if (options.mode == Mode::Restore) {
    run.folder_fd = host_folder_open(options.folder.c_str());
    if (run.folder_fd < 0) {
      report_error(options.folder, host_error_text(errno));
      return 1;
    }
  }
  // Every input is known before the first output is made, so that none is
  // replaced by a file restored before its turn comes.
  for (const std::string& path : options.files) {
    HostFileId id;
    if (path == "-" ? host_descriptor_id(0, id) : host_path_id(path.c_str(), id)) protect_input(id);
  }
  for (const std::string& path : options.files) {
    if (run.stdout_failed) break;
    restore_input(run, path);
  }
  if (options.mode == Mode::List && run.listed > 1) {
    std::string total = list_total(run.listed_squeezed, run.listed_restored);
    if (!out_put_bytes(standard_output(), total.data(), total.size()) && !run.stdout_failed) {
      report_stdout_error(standard_output().error_code);
      run.stdout_failed = true;
    }
  }
  host_close(run.folder_fd);
  return run_status();
}
