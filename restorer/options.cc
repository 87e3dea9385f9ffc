/*
 * Turns the argument words into an Options value and a verdict on what to do next. Long options
 * are looked up by name or prefix and reduced to a one-character code, so both forms share
 * apply_letter and apply_argument. Help and version requests are only remembered in `special`
 * while parsing goes on, so a bad option after -h still ends as Invalid. Conflicts between options
 * are judged after the last word, when later options can no longer change the outcome.
 */
#include "restorer/options.h"

#include <string>
#include <string_view>

#include "format/squeezed_format.h"
#include "platform/threads/threads.h"

namespace {

// The mode that writes least of the two.
Mode safer(Mode a, Mode b) {
  // A higher rank wins, which makes the order of the options irrelevant: -tl and -lt both end as
  // List.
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

// Long options without a letter of their own.
constexpr char REMOVE_INPUT = 1;
// These codes must stay below the space character, because the short option loop refuses such
// bytes before apply_letter could accept them.
constexpr char SALVAGE = 2;
constexpr char STORED_NAME = 3;  // takes an argument
constexpr char LEVEL = 4;

// Has to agree with apply_argument, whose last branch reads the value of any other letter as a
// thread count.
bool takes_argument(char letter) { return letter == 'C' || letter == 'T' || letter == STORED_NAME; }

// One option letter without an argument; false for an unknown letter.
bool apply_letter(char c, Options& o, ParseResult& special) {
  // Digits are taken before the switch; '0' is not among them and falls through to the refusal.
  if (c >= '1' && c <= '9') return true;  // one level only: the format has no other
  switch (c) {
    case 'z': o.squeeze = true; return true;
    case 'r': o.recursive = true; return true;
    case REMOVE_INPUT: o.remove_input = true; return true;
    case SALVAGE: o.salvage = true; return true;
    case LEVEL: return true;
    case 'c': o.mode = safer(o.mode, Mode::ToStdout); return true;
    case 't': o.mode = safer(o.mode, Mode::Test); return true;
    case 'l': o.mode = safer(o.mode, Mode::List); return true;
    case 'f': o.force = true; return true;
    case 'k': return true;                     // the squeezed file is always kept
    case 'd': o.squeeze = false; return true;  // the last of -z and -d counts
    case 'q':
      // -q and -v clear each other, so the last one given counts.
      o.quiet = true;
      o.verbose = false;
      return true;
    case 'v':
      o.verbose = true;
      o.quiet = false;
      return true;
    case 'h': special = ParseResult::Help; return true;
    case 'V':
      // Help outranks version in either order: -hV and -Vh both show the help.
      if (special != ParseResult::Help) special = ParseResult::Version;
      return true;
    default: return false;
  }
}

// Names with the same letter are one option, which is how find_long_option tells aliases from
// rivals.
struct LongOption {
  std::string_view name;
  char letter;  // 'C', 'T' and STORED_NAME take an argument
};
constexpr LongOption LONG_OPTIONS[] = {
    {"stdout", 'c'},     {"to-stdout", 'c'},  {"test", 't'},        {"list", 'l'},        {"force", 'f'},
    {"keep", 'k'},       {"quiet", 'q'},      {"verbose", 'v'},     {"help", 'h'},        {"version", 'V'},
    {"decompress", 'd'}, {"uncompress", 'd'}, {"directory", 'C'},   {"threads", 'T'},     {"squeeze", 'z'},
    {"compress", 'z'},   {"recursive", 'r'},  {"rm", REMOVE_INPUT}, {"salvage", SALVAGE}, {"name", STORED_NAME},
    {"fast", LEVEL},     {"best", LEVEL},
};

// Takes the argument of -C, -T or --name; false with `error` set for a bad
// thread count or a name the format cannot store.
bool apply_argument(char letter, std::string_view value, Options& o, std::string& error) {
  if (letter == 'C') {
    o.folder = std::string(value);
    return true;
  }
  if (letter == STORED_NAME) {
    o.name = std::string(value);
    // The name is already in `o` when this check refuses it, so the options are not to be used
    // after a false answer.
    if (value.empty() || value.size() >= static_cast<std::size_t>(STORED_NAME_SIZE) ||
        value.find('\0') != std::string_view::npos) {
      error = "invalid name to store: '" + std::string(value) + "' (1 to 127 bytes)";
      return false;
    }
    return true;
  }
  // Empty text, a sign or more than six digits come back as 0 and are refused, which keeps 0 free
  // to mean that no count was given.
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
    // An exact match returns at once, before longer names with the same beginning could make it
    // ambiguous.
    if (l.name == name) return &l;
    // An empty name, as in "--=x", is a prefix of every entry and so ends as ambiguous.
    if (l.name.substr(0, name.size()) != name) continue;
    candidates += " '--" + std::string(l.name) + "'";
    // "--ver" fits both verbose and version, whose letters differ, so it is refused; "--verb" fits
    // one name and is taken.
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
    // The views point into `args`, which stays unchanged throughout; what has to outlast the call
    // is copied into `o`.
    std::string_view a = args[i];
    // A lone "-" is shorter than two characters, so it lands among the files, as does an empty
    // argument and everything after "--".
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
      // Splits at the first '=' only, so "--directory=a=b" gives the value "a=b". `has_value`
      // tells "--name=", an empty value, from "--name", which takes the next word.
      if (auto eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        has_value = true;
      }
      const LongOption* option = find_long_option(name, a, error);
      if (!option) return ParseResult::Invalid;
      if (takes_argument(option->letter)) {
        if (!has_value) {
          if (i + 1 == args.size()) {
            error = "option '--" + std::string(option->name) + "' requires an argument";
            return ParseResult::Invalid;
          }
          // The next word is taken even if it begins with '-', and advancing `i` keeps it from
          // being parsed again as an option or file.
          value = args[++i];
        }
        if (!apply_argument(option->letter, value, o, error)) return ParseResult::Invalid;
        continue;
      }
      if (has_value) {
        error = "option '--" + std::string(option->name) + "' doesn't allow an argument";
        return ParseResult::Invalid;
      }
      // The result needs no check: each table letter that takes no argument has its case in
      // apply_letter.
      apply_letter(option->letter, o, special);
      continue;
    }
    for (std::size_t k = 1; k < a.size(); ++k) {
      // An option with an argument ends the cluster. In "-tvCout" t and v are applied and "out" is
      // the folder; in "-T4v" the value is "4v", which is refused as a thread count.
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
      // The letterless long options' codes are no letters of a short option.
      if (a[k] <= ' ' || !apply_letter(a[k], o, special)) {
        error = std::string("invalid option -- '") + a[k] + "'";
        return ParseResult::Invalid;
      }
    }
  }
  // Judged only here because a later -d withdraws -z: "-z -t -d" is accepted as a plain test. A
  // request for help or version skips the check.
  if (special == ParseResult::Run && o.squeeze && (o.mode == Mode::Test || o.mode == Mode::List)) {
    error = std::string("-z cannot be combined with ") + (o.mode == Mode::Test ? "-t" : "-l");
    return ParseResult::Invalid;
  }
  return special;
}

// One string built from adjacent literals; its option list is kept by hand and has to follow
// changes to LONG_OPTIONS and apply_letter.
const char* help_text() {
  return "Usage: unvorn [OPTION]... [FILE]...\n"
         "Restore squeezed FILEs (made by vorn) to the names stored in them, byte for byte,\n"
         "each beside its squeezed file; or, with -z, squeeze FILEs as vorn does.\n"
         "With no FILE, or when FILE is -, read standard input and write standard output.\n"
         "\n"
         "  -c, --stdout         write to standard output; make no file (also --to-stdout;\n"
         "                       restoring with -f, data that is not squeezed is copied\n"
         "                       unchanged)\n"
         "  -d, --decompress     restore (the default; also --uncompress)\n"
         "  -z, --squeeze        squeeze each FILE beside itself to the name vorn gives it\n"
         "                       (also --compress); the FILE is kept\n"
         "      --rm             with -z, remove each FILE once it is squeezed and in place\n"
         "      --name=NAME      with -z, the name stored for standard input (default STDIN)\n"
         "  -t, --test           check each squeezed file; make no file\n"
         "  -l, --list           list squeezed size, restored size, ratio, stamp and name\n"
         "  -r, --recursive      go through the folders named: restore every squeezed file\n"
         "                       in them, or with -z squeeze every regular file\n"
         "  -f, --force          replace existing files\n"
         "  -k, --keep           keep the input files (always done but with --rm)\n"
         "      --salvage        keep what decodes of a damaged file as NAME.damaged\n"
         "  -C, --directory=DIR  write into DIR instead of beside each input\n"
         "  -T, --threads=N      use N threads for a large file (default: all CPUs,\n"
         "                       at most VORN_THREADS)\n"
         "  -1 ... -9, --fast, --best\n"
         "                       accepted and ignored: the format has one level\n"
         "  -q, --quiet          suppress warnings\n"
         "  -v, --verbose        report each file restored, checked or squeezed\n"
         "  -h, --help           show this help and exit\n"
         "  -V, --version        show the version and exit\n"
         "\n"
         "Long options may be cut to any prefix that names only one (--std, --dir=DIR).\n"
         "Exit status: 0 when all went well, 1 on any error, 2 when only warnings were given.\n";
}

// VORN_VERSION must expand to a string literal, since it is joined to its neighbours at compile
// time.
const char* version_text() { return "unvorn " VORN_VERSION "\n"; }
