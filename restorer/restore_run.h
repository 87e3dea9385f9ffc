// The whole unvorn run: its command line, then each input in turn, each
// holding one or more squeezed files one after another.
#pragma once

#include <string>
#include <vector>

// unvorn's command line, gzip style: short options combine (-tv), -C takes
// the rest of its word or the next one, options and names mix until "--",
// and "-" names standard input.

enum class Mode {
  Restore,   // each squeezed file to its stored name
  ToStdout,  // -c: restored bytes to standard output, no file made
  Test,      // -t: check only
  List,      // -l: one line per squeezed file and a total
};

struct Options {
  Mode mode = Mode::Restore;
  bool force = false;
  bool quiet = false;
  bool verbose = false;
  std::string folder = ".";        // -C DIR: where restored files go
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
// for, the one that writes least wins: -l, then -t, then -c.
ParseResult parse_options(const std::vector<std::string>& args, Options& options, std::string& error);

// The text of --help and of --version.
const char* help_text();
const char* version_text();

// The whole unvorn run: the command line, then each input in turn, each
// holding one or more squeezed files one after another.

// Runs unvorn with the program's arguments; the exit status (0, 1 or 2).
int run_restorer(int argc, char** argv);
