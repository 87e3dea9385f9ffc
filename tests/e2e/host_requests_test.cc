// --help and --version, as the only argument of vorn or type: the answer
// on standard output and status 0. Anywhere else they keep the meaning the
// programs give every argument: a file name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// The host's texts: plain LF line ends, unlike the DOS streams' messages.
const std::string VORN_USAGE =
    "Advanced file squeezer version 2.01  20 Oct 84 (ZRT)\n"
    "Originally by Quillmore\n"
    "Usage: vorn [d:] [d:]afn.aft ...\n";
const std::string TYPE_USAGE = "Usage: type name ...\n";

struct Program {
  const char* name;
  const char* path;
  const std::string& usage;
};

const Program PROGRAMS[] = {{"vorn", vorn_path(), VORN_USAGE}, {"type", type_path(), TYPE_USAGE}};

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(HostRequests, AloneTheyAnswerOnStandardOutput) {
  for (const Program& p : PROGRAMS) {
    SCOPED_TRACE(p.name);
    TempDir dir;
    // A file of that name is not touched: the request wins when alone.
    write_file(dir.file("--help"), "a file named --help\n");
    RunOptions o;
    o.cwd = dir.path();

    RunResult help = run_program(p.path, {"--help"}, o);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(starts_with(help.out, p.usage)) << help.out;
    EXPECT_NE(help.out.find(std::string("See ") + p.name + "(1).\n"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find('\r'), std::string::npos) << help.out;

    RunResult version = run_program(p.path, {"--version"}, o);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, std::string(p.name) + " " + VORN_VERSION + "\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"--help"});
  }
}

TEST(HostRequests, LostAnswerIsAWriteError) {
  for (const Program& p : PROGRAMS) {
    for (const char* request : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(p.name) + " " + request);
      TempDir dir;
      RunOptions o;
      o.cwd = dir.path();
      o.stdout_path = "/dev/full";
      RunResult r = run_program(p.path, {request}, o);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, crlf(std::string(p.name) + ": write error\n"));
    }
  }
}

TEST(HostRequests, WithOtherArgumentsTheyAreFileNames) {
  TempDir dir;
  write_file(dir.file("--help"), "help text\n");
  write_file(dir.file("x.txt"), "x\n");
  RunOptions o;
  o.cwd = dir.path();

  RunResult vorn = run_program(vorn_path(), {"--help", "x.txt", "./--version"}, o);
  EXPECT_EQ(vorn.status, 0);
  EXPECT_EQ(vorn.out, "");
  EXPECT_EQ(vorn.err, crlf("\nvorn: --help -> --help.QQQ: reading, analyzing, squeezing, done."
                           "\nvorn: x.txt -> x.tQt: reading, analyzing, squeezing, done."
                           "\nvorn: --version -> --version.QQQ: vorn: can't open --version\n"));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"--help", "--help.QQQ", "x.tQt", "x.txt"}));

  RunResult type = run_program(type_path(), {"--help", "--version"}, o);
  EXPECT_EQ(type.status, 0);
  EXPECT_EQ(type.out, crlf("help text\n"));
  EXPECT_EQ(type.err, crlf("\n\n======================== Listing --help ========================\n"
                           "\n\n======================== Listing --version ========================\n"
                           "Can't open --version\n"));
  // A path makes the file named --help the only argument.
  RunResult alone = run_program(type_path(), {"./--help"}, o);
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.out, crlf("help text\n"));
}

}  // namespace
