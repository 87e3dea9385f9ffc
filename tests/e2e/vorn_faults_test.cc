// vorn when the disk or standard output fails: the status and messages say
// so, and no file that existed before loses anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Bytes that do not squeeze to almost nothing.
std::string varied_bytes(std::size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) & 0x3F);
  }
  return s;
}

void expect_no_temporary_files(const std::string& dir) {
  for (const std::string& name : list_dir(dir)) EXPECT_NE(name.rfind(".vorn-", 0), 0u) << name;
}

TEST(VornFaults, FullDiskKeepsTheOldOutput) {
  // Small enough to fail at the final flush; large enough to fail inside the code stream.
  struct Case {
    std::size_t size;
    const char* tail;
  } cases[] = {
      {20000, "squeezing, done.vorn: write error\n"},
      {400000, "squeezing, vorn: write error\nvorn: write error\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.file("BIG.TXT"), varied_bytes(c.size));
    write_file(dir.file("BIG.TQT"), "precious old contents");
    write_file(dir.file("NEXT.TXT"), "never reached");
    RunOptions o;
    o.cwd = dir.path();
    o.file_size_limit = 4096;
    RunResult r = run_program(vorn_path(), {"BIG.TXT", "NEXT.TXT"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, crlf(std::string("\nvorn: BIG.TXT -> BIG.TQT: reading, analyzing, ") + c.tail));
    EXPECT_EQ(read_file(dir.file("BIG.TQT")), "precious old contents");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"BIG.TQT", "BIG.TXT", "NEXT.TXT"}));
  }
}

TEST(VornFaults, FullStandardOutput) {
  struct Case {
    std::size_t size;
    const char* tail;
  } cases[] = {
      {100, "squeezing, done.vorn: write error\n"},
      {400000, "squeezing, vorn: write error\nvorn: write error\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.file("X.TXT"), varied_bytes(c.size));
    RunOptions o;
    o.cwd = dir.path();
    o.stdout_path = "/dev/full";
    RunResult r = run_program(vorn_path(), {"-", "X.TXT"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, crlf(std::string("\nvorn: X.TXT -> X.TQT: reading, analyzing, ") + c.tail));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"X.TXT"});
  }
}

TEST(VornFaults, ReadErrorSkipsTheFileAndGoesOn) {
  TempDir dir;
  ASSERT_EQ(symlink("/proc/self/mem", dir.file("MEM.TXT").c_str()), 0);
  write_file(dir.file("OK.TXT"), "fine\n");
  RunOptions o;
  o.cwd = dir.path();
  RunResult r = run_program(vorn_path(), {"MEM.TXT", "OK.TXT"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, crlf("\nvorn: MEM.TXT -> MEM.TQT: reading, analyzing, vorn: can't read MEM.TXT\n"
                        "\nvorn: OK.TXT -> OK.TQT: reading, analyzing, squeezing, done."));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"MEM.TXT", "OK.TQT", "OK.TXT"}));
}

TEST(VornFaults, MappedDriveWhoseDirectoryIsMissing) {
  TempDir dir;
  write_file(dir.file("X.TXT"), "x");
  RunOptions o;
  o.cwd = dir.path();
  o.env = {{"DOS_DRIVE_B", dir.file("no-such-dir")}};
  RunResult r = run_program(vorn_path(), {"b:", "X.TXT", "b:Y.TXT"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf("\nOutput drive = B:"));
  EXPECT_EQ(r.err, crlf("\nvorn: X.TXT -> B:X.TQT: vorn: can't create B:X.TQT\n"
                        "\nvorn: b:Y.TXT -> B:Y.TQT: vorn: can't open b:Y.TXT\n"));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"X.TXT"});
}

TEST(VornFaults, InputThatIsItsOwnOutputIsNeverReplaced) {
  // A link named like an input whose target is the output name: replacing the
  // output would destroy the input.
  TempDir dir;
  write_file(dir.file("DATA.TQT"), "the real data");
  ASSERT_EQ(symlink("DATA.TQT", dir.file("DATA.TXT").c_str()), 0);
  RunOptions o;
  o.cwd = dir.path();
  RunResult r = run_program(vorn_path(), {"DATA.TXT"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, crlf("\nvorn: DATA.TXT -> DATA.TQT: vorn: can't create DATA.TQT\n"));
  EXPECT_EQ(read_file(dir.file("DATA.TQT")), "the real data");
  expect_no_temporary_files(dir.path());
}

TEST(VornFaults, StandardOutputThatIsTheInputIsRefused) {
  // As `vorn - a.txt b.txt 1<> a.txt` is typed: a.txt would be overwritten
  // while it is read, or (with >>) have a squeezed copy of itself appended.
  TempDir reference;
  // Both b.txt files carry one time, so their stamps agree whenever they
  // are written (two seconds apart they would not).
  constexpr long long B_TIME = 500000000;
  write_file(reference.file("b.txt"), "bbbbbbbb\n");
  set_mtime(reference.file("b.txt"), B_TIME);
  RunOptions r_options;
  r_options.cwd = reference.path();
  r_options.stdout_path = reference.file("b.sq");
  ASSERT_EQ(run_program(vorn_path(), {"-", "b.txt"}, r_options).status, 0);
  const std::string squeezed_b = read_file(reference.file("b.sq"));

  const std::string a = std::string(4000, 'a') + "\n";
  struct Case {
    const char* redirection;
    std::string left_in_a;
  };
  const Case cases[] = {
      {"1<>", squeezed_b + a.substr(squeezed_b.size())},
      {">>", a + squeezed_b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirection);
    TempDir dir;
    write_file(dir.file("a.txt"), a);
    write_file(dir.file("b.txt"), "bbbbbbbb\n");
    set_mtime(dir.file("b.txt"), B_TIME);
    RunOptions o;
    o.cwd = dir.path();
    RunResult r = run_program(
        "/bin/sh", {"-c", std::string("exec \"$0\" - a.txt b.txt ") + c.redirection + " a.txt", vorn_path()}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, crlf("\nvorn: a.txt -> a.tQt: vorn: can't squeeze a.txt: it is standard output\n"
                          "\nvorn: b.txt -> b.tQt: reading, analyzing, squeezing, done."));
    EXPECT_EQ(hex(read_file(dir.file("a.txt"))), hex(c.left_in_a));
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
}

// A folder whose names take some megabytes to read: many long names that
// no DOS lookup can match, and big.txt, which BIG.TXT finds only by reading
// them all.
void fill_with_long_names(const TempDir& dir) {
  constexpr int NAMES = 20000;
  for (int i = 0; i < NAMES; ++i) {
    const std::string name = dir.file(std::to_string(i) + std::string(240, 'n'));
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
  write_file(dir.file("big.txt"), "big\n");
  write_file(dir.file("ok.txt"), "ok\n");
}

// The lowest address-space limit, to 64 KiB, under which a run does what
// `succeeded` asks; -1 when even 1 GiB is not enough (as under a sanitizer).
long long lowest_limit(const std::string& program, const std::vector<std::string>& args, RunOptions o,
                       const std::function<bool(const RunResult&)>& succeeded) {
  long long fails = 0, works = 1LL << 30;
  o.address_space_limit = works;
  if (!succeeded(run_program(program, args, o))) return -1;
  while (works - fails > (64 << 10)) {
    o.address_space_limit = (fails + works) / 2;
    (succeeded(run_program(program, args, o)) ? works : fails) = o.address_space_limit;
  }
  return works;
}

// Out of memory while reading a folder's names: in the pattern expansion it
// is the Wildexp failure; while a file is looked up, that file is reported
// and the run goes on with the next one. The runs get 1 MiB more than a run
// that never reads the big folder needs, far less than its names take.
TEST(VornFaults, OutOfMemoryFailsOnlyWhatNeededTheMemory) {
  TempDir dir, out;
  fill_with_long_names(dir);
  RunOptions o;
  o.cwd = dir.path();
  o.env = {{"DOS_DRIVE_B", out.path()}};
  const std::string squeezed_ok = "\nvorn: ok.txt -> B:ok.tQt: reading, analyzing, squeezing, done.";
  const long long vorn_needs = lowest_limit(vorn_path(), {"b:", "ok.txt"}, o, [&](const RunResult& r) {
    return r.status == 0 && r.err == crlf(squeezed_ok);
  });
  const std::string ok_banner = "\n\n======================== Listing ok.txt ========================\n";
  const long long type_needs = lowest_limit(type_path(), {"ok.txt"}, o, [&](const RunResult& r) {
    return r.status == 0 && r.err == crlf(ok_banner) && r.out == crlf("ok\n");
  });
  if (vorn_needs < 0 || type_needs < 0) GTEST_SKIP() << "the programs need more than 1 GiB of address space here";
  ASSERT_EQ(unlink(out.file("ok.tQt").c_str()), 0);

  o.address_space_limit = vorn_needs + (1 << 20);
  RunResult r = run_program(vorn_path(), {"b:", "BIG.TXT", "ok.txt"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf("\nOutput drive = B:"));
  EXPECT_EQ(r.err, crlf("\nvorn: BIG.TXT -> B:BIG.TQT: vorn: can't squeeze BIG.TXT: out of memory\n" + squeezed_ok));
  EXPECT_EQ(list_dir(out.path()), std::vector<std::string>{"ok.tQt"});

  r = run_program(vorn_path(), {"b:", "BIG*.TXT", "ok.txt"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, crlf("\nWildexp ERROR"));

  o.address_space_limit = type_needs + (1 << 20);
  r = run_program(type_path(), {"BIG.TXT", "ok.txt"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf("ok\n"));
  EXPECT_EQ(r.err, crlf("\n\n======================== Listing BIG.TXT ========================\n"
                        "Can't list BIG.TXT: out of memory\n" +
                        ok_banner));
}

}  // namespace
