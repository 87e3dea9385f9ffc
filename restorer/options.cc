#include "restorer/options.h"

#include <string_view>

#include "platform/threads/threads.h"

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
