// unvorn's command line, gzip style: short options combine (-tv), -C and -T
// take the rest of their word or the next one, options and names mix until
// "--", and "-" names standard input. Long options may be cut to any prefix
// that names one option only.
#pragma once

#include <string>
#include <vector>

enum class Mode {
  Restore,   // each squeezed file to its stored name
  ToStdout,  // -c: restored bytes to standard output, no file made
  Test,      // -t: check only
  List,      // -l: one line per squeezed file and a total
};

struct Options {
  Mode mode = Mode::Restore;
  bool squeeze = false;  // -z: squeeze instead (with -c: to standard output)
  bool force = false;
  bool quiet = false;
  bool verbose = false;
  bool recursive = false;          // -r: every file under the folders named
  bool remove_input = false;       // --rm: a file squeezed and in place loses its input
  bool salvage = false;            // --salvage: a damaged member's bytes kept as NAME.damaged
  std::string folder;              // -C DIR: where outputs go; empty: beside each input
  std::string name = "STDIN";      // --name: the name stored for standard input
  unsigned threads = 0;            // -T N; 0: the run's count (VORN_THREADS, the CPUs)
  std::vector<std::string> files;  // empty: standard input
};

enum class ParseResult {
  Run,
  Help,
  Version,
  Invalid,  // `error` says what is wrong
};

// Reads the arguments after the program name. Where several modes are asked
// for, the one that writes least wins: -l, then -t, then -c. -z squeezes
// with -c or alone; with -t or -l it is refused.
ParseResult parse_options(const std::vector<std::string>& args, Options& options, std::string& error);

// The text of --help and of --version.
const char* help_text();
const char* version_text();
