// The per-file driver when its input misbehaves between or during the passes.
#include "squeezer/squeeze_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "platform/dos/dos_open.h"
#include "platform/output/output_target.h"
#include "platform/output/protected_files.h"
#include "platform/process/process.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "squeezer/command_line.h"
#include "tests/support/folder_as_drive_a.h"
#include "tests/support/test_support.h"

namespace {

// Runs squeeze_file inside a fresh folder and answers what it wrote on
// standard error.
class SqueezeFile : public ::testing::Test {
 public:
  void SetUp() override { squeezing_to_stdout = false; }
  void TearDown() override { set_open_hook(nullptr); }
  std::string squeeze(const char* in, const char* out) {
    // Kept out of the folder, whose changes the run must see as another program's.
    std::string err_path = err_dir.file("err");
    int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    out_attach(standard_error(), fd);
    squeeze_file(in, out);
    out_flush(standard_error());
    close(fd);
    out_attach(standard_error(), 2);
    std::string err = read_file(err_path);
    unlink(err_path.c_str());
    return err;
  }
  FolderAsDriveA dir;
  TempDir err_dir;
};

// An input too large for one read, so that the second pass opens it again;
// its last byte is `last`.
std::string large_input(char last) {
  std::string bytes;
  while (bytes.size() <= IN_BUFFER_SIZE) bytes += "abcabca";
  bytes.back() = last;
  return bytes;
}

// What the hooks do on the second opening of X.TXT.
void add_a_new_byte(int open_number) {
  if (open_number == 2) write_file("X.TXT", large_input('a') + "Z");
}
void reorder_same_bytes(int open_number) {
  if (open_number == 2) write_file("X.TXT", large_input('c'));
}
void remove_input(int open_number) {
  if (open_number == 2) unlink("X.TXT");
}
void make_unreadable(int open_number) {
  // Reading a process's own memory at offset 0 fails with an I/O error.
  if (open_number == 2) {
    unlink("X.TXT");
    ASSERT_EQ(symlink("/proc/self/mem", "X.TXT"), 0);
  }
}

void expect_refusals(SqueezeFile& t);

TEST_F(SqueezeFile, RefusesAnInputThatChangesOrFailsBetweenPasses) { expect_refusals(*this); }

// The same on four threads, the file shared out in chunks of 4 KiB.
TEST_F(SqueezeFile, RefusesAnInputThatChangesOrFailsBetweenPassesOnThreads) {
  ThreadPlan& plan = squeeze_thread_plan();
  const ThreadPlan saved = plan;
  plan.threads = 4;
  plan.from_size = 1;
  plan.chunk_size = 4096;
  expect_refusals(*this);
  plan = saved;
}

void expect_refusals(SqueezeFile& t) {
  struct Case {
    OpenHook hook;
    const char* tail;
  } cases[] = {
      {add_a_new_byte, "squeezing, vorn: X.TXT changed while squeezing\n"},
      {reorder_same_bytes, "squeezing, vorn: X.TXT changed while squeezing\n"},
      {remove_input, "vorn: can't open X.TXT\n"},
      {make_unreadable, "squeezing, vorn: can't read X.TXT\n"},
  };
  for (const auto& c : cases) {
    unlink("X.TXT");
    write_file("X.TXT", large_input('a'));
    write_file("X.TQT", "old squeezed file");
    set_open_hook(c.hook);
    std::string err = t.squeeze("X.TXT", "X.TQT");
    set_open_hook(nullptr);
    EXPECT_EQ(err, crlf(std::string("\nvorn: X.TXT -> X.TQT: reading, analyzing, ") + c.tail));
    EXPECT_EQ(read_file("X.TQT"), "old squeezed file") << c.tail;
    for (const std::string& name : list_dir(t.dir.path()))
      EXPECT_NE(name.rfind(".vorn-", 0), 0u) << "temporary file left: " << name;
  }
}

// vorn - X.TXT S.TXT, with standard output going to the file "stream".
[[noreturn]] void squeeze_two_to_stream() {
  int fd = open("stream", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  out_attach(standard_output(), fd);
  char args[][6] = {"vorn", "-", "X.TXT", "S.TXT"};
  char* argv[] = {args[0], args[1], args[2], args[3], nullptr};
  std::_Exit(run_squeezer(4, argv) == 0 ? 0 : 2);
}

TEST_F(SqueezeFile, StandardOutputStreamEndsWithAFileThatFailsInItsSecondPass) {
  // The header and part of the code have gone out: the stream cannot be read
  // back past them, so nothing may follow and the run must not end as success.
  struct Case {
    OpenHook hook;
    const char* message;
  } cases[] = {
      {add_a_new_byte, "vorn: X.TXT changed while squeezing"},
      {make_unreadable, "vorn: can't read X.TXT"},
  };
  for (const auto& c : cases) {
    unlink("X.TXT");
    write_file("X.TXT", large_input('a'));
    write_file("S.TXT", "small");
    set_open_hook(c.hook);
    EXPECT_EXIT(squeeze_two_to_stream(), ::testing::ExitedWithCode(1), c.message);
    set_open_hook(nullptr);
    std::string stream = read_file("stream");
    EXPECT_NE(stream.find("X.TXT"), std::string::npos) << "the header went out";
    EXPECT_EQ(stream.find("S.TXT"), std::string::npos) << "a file followed the broken one";
  }
}

// A file that comes in one read is opened once and coded from that read,
// so nothing can change between the passes; a larger file is opened again.
TEST_F(SqueezeFile, FileOfOneReadIsOpenedOnce) {
  static int opens;
  struct Case {
    std::string bytes;
    int opens;
  } cases[] = {{"", 1}, {"abcabca", 1}, {std::string(IN_BUFFER_SIZE, 'x'), 1}, {large_input('a'), 2}};
  for (const Case& c : cases) {
    write_file("X.TXT", c.bytes);
    forget_written_this_run();  // each case is a run of its own
    opens = 0;
    set_open_hook([](int open_number) { opens = open_number; });
    EXPECT_EQ(squeeze("X.TXT", "X.TQT"), crlf("\nvorn: X.TXT -> X.TQT: reading, analyzing, squeezing, done."));
    EXPECT_EQ(opens, c.opens) << c.bytes.size() << " bytes";
  }
}

TEST_F(SqueezeFile, ReadErrorInTheFirstPass) {
  ASSERT_EQ(symlink("/proc/self/mem", "M.TXT"), 0);
  EXPECT_EQ(squeeze("M.TXT", "M.TQT"), crlf("\nvorn: M.TXT -> M.TQT: reading, analyzing, vorn: can't read M.TXT\n"));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"M.TXT"});
}

// As in `vorn BIG.TXT LATE.TXT` while another program makes late.txt during
// the squeeze of BIG.TXT: the run's own rename afterwards must not hide it.
TEST_F(SqueezeFile, AFileMadeDuringASqueezeIsFoundAfterIt) {
  write_file("BIG.TXT", large_input('a'));
  set_open_hook([](int open_number) {
    if (open_number == 2) write_file("late.txt", "late\n");
  });
  EXPECT_EQ(squeeze("BIG.TXT", "BIG.TQT"), crlf("\nvorn: BIG.TXT -> BIG.TQT: reading, analyzing, squeezing, done."));
  set_open_hook(nullptr);
  EXPECT_EQ(squeeze("LATE.TXT", "LATE.TQT"),
            crlf("\nvorn: LATE.TXT -> LATE.TQT: reading, analyzing, squeezing, done."));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"BIG.TQT", "BIG.TXT", "LATE.TQT", "late.txt"}));
}

// Memory that runs out in a lookup while the output is being written: the
// file is reported, its temporary removed, the old output kept, and the
// next file is squeezed.
TEST_F(SqueezeFile, OutOfMemoryDropsTheFileAndItsTemporary) {
  write_file("X.TXT", large_input('a'));
  write_file("X.TQT", "old squeezed file");
  set_open_hook([](int open_number) {
    if (open_number == 2) throw std::bad_alloc();
  });
  EXPECT_EQ(squeeze("X.TXT", "X.TQT"),
            crlf("\nvorn: X.TXT -> X.TQT: reading, analyzing, vorn: can't squeeze X.TXT: out of memory\n"));
  set_open_hook(nullptr);
  EXPECT_EQ(read_file("X.TQT"), "old squeezed file");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"X.TQT", "X.TXT"}));
  EXPECT_EQ(squeeze("X.TXT", "X.TQT"), crlf("\nvorn: X.TXT -> X.TQT: reading, analyzing, squeezing, done."));
}

}  // namespace
