// The C library as a caller meets it: its statuses on damaged and hostile
// input, buffer sizes, descriptors and pipes, names, and many threads at once.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/generated_data.h"
#include "tests/support/test_support.h"

namespace {

// Checks the C library by squeezing made-up data in memory, restoring it and comparing bytes,
// statuses and the fields of vorn_member. Small helpers make the data and wrap the calls:
// squeeze() gives the reference bytes that the descriptor, threaded and command line tests compare
// against, and restore() gathers a member through the append() sink. The tests share no mutable
// state, and those that need files make their own TempDir. Where a pipe must carry megabytes, a
// second thread feeds it while the library reads, and closes its end so that the library sees the
// end of input.
constexpr vorn_stamp STAMP_1985 = {0x0A21, 0x6000};

// Byte value b comes b % 7 + 1 times in a row, so run lengths cycle from 1 to 7: value 0 once,
// value 6 seven times, 0x90 (144) five times. The string is 1018 bytes long.
std::string all_byte_values() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.append(static_cast<std::size_t>(b % 7 + 1), static_cast<char>(b));
  return s;
}

// Lines, runs and noise in the mix of real files, repeatable by seed.
std::string text_like(std::size_t size, std::uint64_t seed) {
  std::string s(size, '\0');
  GeneratedBytes(seed).read(s.data(), size);
  return s;
}

std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    // The unsigned product wraps modulo 2^64, which C++ defines, so a seed gives the same bytes on
    // each platform. The top byte is taken because the low bits of such a generator repeat after
    // short periods.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    c = static_cast<char>(seed >> 56);
  }
  return s;
}

// The buffer has the size of the library's own bound, so a "too small" status here would mean that
// the bound is wrong. A failure is recorded with EXPECT, since ASSERT cannot be used in a function
// that returns a value.
std::string squeeze(const std::string& data, const char* name = "DATA.TXT", const vorn_stamp* stamp = &STAMP_1985) {
  std::string out(vorn_squeeze_bound(data.size(), std::strlen(name)), '\0');
  std::size_t size = 0;
  EXPECT_EQ(vorn_squeeze(data.data(), data.size(), name, stamp, out.data(), out.size(), &size), VORN_OK);
  out.resize(size);
  return out;
}

// A sink for the restore calls; `context` must point to a std::string. It adds to what is there,
// so a caller who reuses the string clears it first. Answering 0 lets the restore go on, while a
// nonzero answer ends it with VORN_IO_ERROR.
int append(void* context, const void* bytes, std::size_t size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), size);
  return 0;
}

struct Restored {
  vorn_status status;
  std::string bytes;
  vorn_member member;
};

Restored restore(const std::string& squeezed) {
  // Zeroed first, so that tests may read the member's fields even after a restore that failed
  // early.
  Restored r{};
  r.status = vorn_restore(squeezed.data(), squeezed.size(), append, &r.bytes, &r.member);
  return r;
}

// A field of /proc/self/status in kB or as a count; -1 when missing.
long status_field(const char* name) {
  const std::string status = read_file("/proc/self/status");
  const std::size_t at = status.find(std::string("\n") + name + ":");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(name) + 2);
}

int process_threads() { return static_cast<int>(status_field("Threads")); }
long peak_memory_kb() { return status_field("VmHWM"); }

// Sets the peak memory back to what is resident now, and answers that;
// -1 where the kernel does not let it be set.
long peak_memory_kb_from_now() {
  const int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return -1;
  const bool done = write(fd, "5", 1) == 1;
  close(fd);
  return done ? status_field("VmRSS") : -1;
}

// Samples that reach every path of the pre-coder and the code.
std::vector<std::string> samples() {
  // The fourth sample puts a run of 144, a length equal to the byte 0x90, before 302 copies of
  // 0x90 itself, which is more than one byte can count. The empty and one-byte samples are the
  // smallest inputs.
  return {"",
          "A",
          "hello\nhello\n",
          std::string(144, 'a') + "\x90\x90" + std::string(300, '\x90'),
          all_byte_values(),
          text_like(200000, 7),
          random_bytes(100000, 3)};
}

TEST(Libvorn, RoundTripsEverySampleWithItsHeaderAndTrailer) {
  for (const std::string& data : samples()) {
    std::string squeezed = squeeze(data);
    Restored r = restore(squeezed);
    ASSERT_EQ(r.status, VORN_OK) << data.size();
    EXPECT_EQ(r.bytes, data);
    EXPECT_STREQ(r.member.name, "DATA.TXT");
    EXPECT_EQ(r.member.squeezed_size, squeezed.size());
    EXPECT_EQ(r.member.restored_size, data.size());
    EXPECT_EQ(r.member.has_stamp, 1);
    EXPECT_EQ(r.member.stamp.date, STAMP_1985.date);
    EXPECT_EQ(r.member.stamp.time, STAMP_1985.time);
    vorn_member header{};
    ASSERT_EQ(vorn_inspect(squeezed.data(), squeezed.size(), &header), VORN_OK);
    // Inspecting and restoring must report the same checksum for one member.
    EXPECT_EQ(header.checksum, r.member.checksum);
    // 8 is the length of "DATA.TXT"; the bound depends on the name as well as on the data.
    EXPECT_LE(squeezed.size(), vorn_squeeze_bound(data.size(), 8));
  }
}

TEST(Libvorn, SqueezesAsTheProgramDoes) {
  TempDir dir;
  for (const std::string& data : samples()) {
    write_file(dir.file("DATA.TXT"), data);
    // The file's time has to match STAMP_1985, or the trailers would differ. In the DOS format
    // 0x0A21 is year 1980 + 5, month 1, day 1, and 0x6000 is hour 12.
    set_mtime(dir.file("DATA.TXT"), 473428800);  // 1985-01-01 12:00:00, the tests' zone UTC
    RunOptions o;
    o.cwd = dir.path();
    RunResult r = run_program(vorn_path(), {"-", "DATA.TXT"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared inside EXPECT_TRUE so that a failure prints the size and not the binary contents.
    EXPECT_TRUE(squeeze(data) == r.out) << data.size() << " bytes";
  }
}

TEST(Libvorn, TheNameIsStoredAsGiven) {
  // A drive prefix or a folder is the command line's to remove, not the library's.
  for (const char* name : {"B:REPORT.TXT", "docs/a.txt", "v:", "\x90"}) {
    Restored r = restore(squeeze("x", name));
    EXPECT_EQ(r.status, VORN_OK);
    EXPECT_STREQ(r.member.name, name);
  }
}

TEST(Libvorn, NoStampStoresZeroWordsThatRestoreAsNoStamp) {
  // Zero words say that no time was stored: no stamp, and no fault.
  const vorn_stamp zero = {0, 0};
  for (const vorn_stamp* stamp : {static_cast<const vorn_stamp*>(nullptr), &zero}) {
    std::string squeezed = squeeze("x", "X", stamp);
    EXPECT_EQ(hex(squeezed.substr(squeezed.size() - 8)), "77 FF 00 00 00 00 77 FF");
    Restored r = restore(squeezed);
    EXPECT_EQ(r.status, VORN_OK);
    EXPECT_EQ(r.member.has_stamp, 0);
    EXPECT_EQ(r.member.stamp.date, 0);
    EXPECT_EQ(r.member.stamp.time, 0);
    EXPECT_EQ(r.member.squeezed_size, squeezed.size());
  }
}

TEST(Libvorn, ABufferOneByteShortSaysTheSizeNeeded) {
  const std::string data = text_like(5000, 1);
  const std::string squeezed = squeeze(data);
  std::string out(squeezed.size() - 1, '\0');
  std::size_t size = 0;
  EXPECT_EQ(vorn_squeeze(data.data(), data.size(), "DATA.TXT", &STAMP_1985, out.data(), out.size(), &size),
            VORN_OUTPUT_TOO_SMALL);
  // The size is set although the call failed, so a caller can allocate that much and try again.
  EXPECT_EQ(size, squeezed.size());
}

TEST(Libvorn, BadArgumentsAreRefused) {
  char out[2048];
  std::size_t size = 0;
  const std::string long_name(128, 'N');
  // Each row spoils one argument and keeps the others usable. The stamp is null throughout, which
  // is allowed, so it cannot be the cause of the refusal.
  struct Case {
    const void* input;
    std::size_t input_size;
    const char* name;
    void* output;
    std::size_t* output_size;
  } cases[] = {
      {"a", 1, nullptr, out, &size},            // no name
      {"a", 1, "", out, &size},                 // an empty name
      {"a", 1, long_name.c_str(), out, &size},  // 128 bytes: no room for the NUL
      {nullptr, 1, "A", out, &size},            // no input for a byte
      {"a", 1, "A", nullptr, &size},            // no output
      {"a", 1, "A", out, nullptr},              // nowhere to say the size
  };
  for (const Case& c : cases)
    EXPECT_EQ(vorn_squeeze(c.input, c.input_size, c.name, nullptr, c.output, sizeof out, c.output_size),
              VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_restore(nullptr, 4, append, nullptr, nullptr), VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_restore("\x76\xFF", 2, nullptr, nullptr, nullptr), VORN_BAD_ARGUMENT);
  // A bound too large to express is given as SIZE_MAX. A wrapped sum would be a small number, and
  // a caller would allocate too little.
  EXPECT_EQ(vorn_squeeze_bound(SIZE_MAX / 2, 1), SIZE_MAX);
}

TEST(Libvorn, DamagedInputGivesAStatusAtEveryCutAndFlip) {
  const std::string squeezed = squeeze(text_like(3000, 5) + std::string(500, 'z'));
  const std::size_t trailer_start = squeezed.size() - 8;
  // The loop stops before trailer_start because a member cut exactly there is complete without its
  // trailer and restores with VORN_OK. Cuts at 0 and 1 leave less than the two-byte magic, hence
  // the other status.
  for (std::size_t cut = 0; cut < trailer_start; ++cut) {
    Restored r = restore(squeezed.substr(0, cut));
    EXPECT_EQ(r.status, cut < 2 ? VORN_NOT_SQUEEZED : VORN_DAMAGED) << "cut at " << cut;
  }
  for (std::size_t at = 0; at < squeezed.size(); at += 7) {
    std::string flipped = squeezed;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
    Restored r = restore(flipped);  // any status, never a crash or a hang
    EXPECT_LE(r.status, VORN_IO_ERROR);
  }
}

TEST(Libvorn, ACheckSumMismatchStillSaysWhereTheNextMemberBegins) {
  std::string first = squeeze("first member");
  // Bytes 2 and 3 hold the checksum, low byte first. Changing one bit there leaves the coded data
  // whole, so the restore reaches the end of the member and finds only the sum wrong.
  first[2] = static_cast<char>(first[2] ^ 1);
  const std::string both = first + squeeze("second");
  Restored r = restore(both);
  EXPECT_EQ(r.status, VORN_DAMAGED);
  // The size includes the trailer even though the status is VORN_DAMAGED, which lets a caller step
  // over the bad member.
  EXPECT_EQ(r.member.squeezed_size, first.size());
  Restored next = restore(both.substr(r.member.squeezed_size));
  EXPECT_EQ(next.status, VORN_OK);
  EXPECT_EQ(next.bytes, "second");
}

TEST(Libvorn, TrailersFollowTheRestoreRule) {
  const std::string whole = squeeze("abc");
  const std::string bare = whole.substr(0, whole.size() - 8);
  // Bytes after the coded data count as the member's trailer unless another member begins there.
  // Thus eight times 'g' adds 8 to squeezed_size and a lone magic adds 2, both without a stamp,
  // while a following member adds nothing.
  struct Case {
    std::string input;
    vorn_status status;
    int has_stamp;
    std::size_t squeezed_size;
  } cases[] = {
      {bare, VORN_OK, 0, bare.size()},                            // nothing follows
      {bare + squeeze("next"), VORN_OK, 0, bare.size()},          // the next member follows
      {bare + "\x77\xFF", VORN_OK, 0, bare.size() + 2},           // a trailer cut short
      {bare + std::string(8, 'g'), VORN_OK, 0, bare.size() + 8},  // eight bytes, not sound
      {whole, VORN_OK, 1, whole.size()},
  };
  for (const Case& c : cases) {
    Restored r = restore(c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.bytes, "abc");
    EXPECT_EQ(r.member.has_stamp, c.has_stamp);
    EXPECT_EQ(r.member.squeezed_size, c.squeezed_size);
  }
}

TEST(Libvorn, NotSqueezedDataAndARefusingSink) {
  EXPECT_EQ(restore("plain text").status, VORN_NOT_SQUEEZED);
  vorn_member m{};
  EXPECT_EQ(vorn_inspect("plain text", 10, &m), VORN_NOT_SQUEEZED);
  const std::string squeezed = squeeze(text_like(300000, 2));
  // Refuses the first bytes it is offered; the status must then name the sink's failure and not
  // damage to the input.
  auto refuse = [](void*, const void*, std::size_t) { return 1; };
  EXPECT_EQ(vorn_restore(squeezed.data(), squeezed.size(), refuse, nullptr, nullptr), VORN_IO_ERROR);
}

TEST(Libvorn, DescriptorsGiveTheBytesOfTheBufferCalls) {
  TempDir dir;
  const std::string data = text_like(3 << 20, 9);  // past what a pipe is held in memory
  const std::string expected = squeeze(data);
  for (bool through_pipe : {false, true}) {
    int in = -1;
    std::thread writer;
    if (through_pipe) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      in = fds[0];
      // A pipe holds far less than 3 MiB, so writing on this thread before the library reads would
      // block for good. The descriptor is captured by value because `fds` goes out of scope before
      // the thread ends.
      writer = std::thread([fd = fds[1], &data] {
        std::size_t done = 0;
        while (done < data.size()) {
          // A write to a pipe may take fewer bytes than asked, so the loop goes on from where the
          // last one stopped.
          ssize_t n = write(fd, data.data() + done, data.size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
        // Without this close the reader would never see the end of the input, and vorn_squeeze_fd
        // would go on waiting.
        close(fd);
      });
    } else {
      write_file(dir.file("in"), data);
      in = open(dir.file("in").c_str(), O_RDONLY);
    }
    int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(vorn_squeeze_fd(in, out, "DATA.TXT", &STAMP_1985), VORN_OK);
    // Joined before `in` is closed, since a write to a pipe with no reader raises SIGPIPE. In the
    // file pass no thread was started, so there is nothing to join.
    if (writer.joinable()) writer.join();
    close(in);
    close(out);
    EXPECT_TRUE(read_file(dir.file("out")) == expected) << through_pipe;
  }
}

// The _threads calls on an input large enough to be shared out: the bytes
// of the plain calls, from a buffer, a file at an offset and a pipe.
TEST(Libvorn, ThreadedCallsGiveTheBytesOfThePlainOnes) {
  TempDir dir;
  const std::string data = text_like(5 << 20, 3);
  const std::string expected = squeeze(data);
  for (unsigned threads : {0u, 1u, 2u, 7u}) {
    std::string out(vorn_squeeze_bound(data.size(), 8), '\0');
    std::size_t size = 0;
    EXPECT_EQ(
        vorn_squeeze_threads(data.data(), data.size(), "DATA.TXT", &STAMP_1985, out.data(), out.size(), &size, threads),
        VORN_OK);
    EXPECT_TRUE(out.substr(0, size) == expected) << threads << " threads, buffer";
  }
  // "skipped" is the 7 bytes that the lseek below passes over. They are not in `expected`, so the
  // file pass succeeds only if the threaded call starts at the descriptor's offset and not at the
  // start of the file.
  write_file(dir.file("in"), "skipped" + data);
  for (bool through_pipe : {false, true}) {
    int in = open(dir.file("in").c_str(), O_RDONLY);
    ASSERT_EQ(lseek(in, 7, SEEK_SET), 7);
    std::thread writer;
    if (through_pipe) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      close(in);
      in = fds[0];
      writer = std::thread([fd = fds[1], &data] {
        for (std::size_t done = 0; done < data.size();) {
          const ssize_t n = write(fd, data.data() + done, data.size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
        close(fd);
      });
    }
    const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(vorn_squeeze_fd_threads(in, out, "DATA.TXT", &STAMP_1985, 4), VORN_OK);
    if (writer.joinable()) writer.join();
    close(in);
    close(out);
    EXPECT_TRUE(read_file(dir.file("out")) == expected) << (through_pipe ? "pipe" : "file");
  }
}

// Onto a pipe or a socket whose reader has gone: VORN_IO_ERROR with errno
// EPIPE, never a signal. The caller's SIGPIPE disposition and mask stay as
// they were, no SIGPIPE of the call is left pending, and one the caller
// held pending before stays. Each case runs in a child, which the signal
// would end.
TEST(Libvorn, ABrokenPipeAnswersEpipeAndRaisesNoSignal) {
  TempDir dir;
  write_file(dir.file("small"), text_like(5000, 4));
  write_file(dir.file("large"), text_like(5 << 20, 8));  // shared among threads
  struct Case {
    const char* what;
    const char* input;
    unsigned threads;
    bool socket;
    bool caller_blocks;   // SIGPIPE blocked by the caller
    bool caller_pending;  // and one pending before the call
  } cases[] = {
      {"a pipe", "small", 1, false, false, false},
      {"a pipe, a large input on threads", "large", 4, false, false, false},
      {"a socket", "small", 1, true, false, false},
      {"a socket, a large input on threads", "large", 3, true, false, false},
      {"a pipe, SIGPIPE blocked by the caller", "small", 1, false, true, false},
      {"a pipe, the caller's SIGPIPE pending", "large", 2, false, true, true},
  };
  for (const Case& c : cases) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGPIPE, SIG_DFL);
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      if (c.caller_blocks) pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
      if (c.caller_pending) raise(SIGPIPE);
      int fds[2];
      if ((c.socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : pipe(fds)) != 0) _exit(20);
      close(fds[0]);
      const int in = open(dir.file(c.input).c_str(), O_RDONLY);
      errno = 0;
      const vorn_status status = c.threads == 1 ? vorn_squeeze_fd(in, fds[1], "DATA.TXT", nullptr)
                                                : vorn_squeeze_fd_threads(in, fds[1], "DATA.TXT", nullptr, c.threads);
      const int error = errno;
      sigset_t mask, pending;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      sigpending(&pending);
      struct sigaction action;
      sigaction(SIGPIPE, nullptr, &action);
      if (status != VORN_IO_ERROR) _exit(1);
      if (error != EPIPE) _exit(2);
      if (sigismember(&mask, SIGPIPE) != (c.caller_blocks ? 1 : 0)) _exit(3);
      if (sigismember(&pending, SIGPIPE) != (c.caller_pending ? 1 : 0)) _exit(4);
      if (action.sa_handler != SIG_DFL) _exit(5);
      _exit(0);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_FALSE(WIFSIGNALED(wstatus)) << c.what << ": ended by signal " << WTERMSIG(wstatus);
    // 1: another status, 2: another errno, 3: the mask, 4: what is pending, 5: the disposition.
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << c.what << ": " << WEXITSTATUS(wstatus);
  }
}

// The threads a call starts, however many it is asked for: at most 64, and
// no more than the input has chunks of 256 KiB (20 for 5 MiB); the memory
// is that of those threads. Counted while the call writes onto a pipe that
// this thread reads; the peak memory from /proc/self/clear_refs on.
TEST(Libvorn, TheThreadCountIsCappedByTheInputsChunks) {
  TempDir dir;
  const std::string data = text_like(5 << 20, 12);
  const std::string expected = squeeze(data);
  write_file(dir.file("in"), data);
  for (unsigned asked : {1024u, 21u, 3u}) {
    const unsigned most = asked < 20 ? asked : 20;
    const int in = open(dir.file("in").c_str(), O_RDONLY);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    vorn_status status = VORN_NO_MEMORY;
    std::thread caller([&] {
      status = vorn_squeeze_fd_threads(in, fds[1], "DATA.TXT", &STAMP_1985, asked);
      close(fds[1]);
    });
    std::string out;
    char buffer[65536];
    int seen_threads = 0;
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
      out.append(buffer, static_cast<std::size_t>(n));
      if (seen_threads == 0) seen_threads = process_threads();  // the second pass's workers are at work
    }
    caller.join();
    close(fds[0]);
    close(in);
    EXPECT_EQ(status, VORN_OK);
    EXPECT_TRUE(out == expected);
    // This thread and the caller's, beside the workers.
    EXPECT_LE(seen_threads, static_cast<int>(2 + most)) << asked << " asked for";
    EXPECT_GT(seen_threads, 2) << asked << " asked for";
  }
  std::string output(vorn_squeeze_bound(data.size(), 8), '\0');
  std::size_t size = 0;
  const long before = peak_memory_kb_from_now();
  if (before < 0) {
    std::printf("the peak memory is not measured: /proc/self/clear_refs cannot be written\n");
    return;
  }
  ASSERT_EQ(vorn_squeeze_threads(data.data(), data.size(), "DATA.TXT", &STAMP_1985, output.data(), output.size(), &size,
                                 1024),
            VORN_OK);
  EXPECT_TRUE(output.substr(0, size) == expected);
  // vorn.h's bound: less than 1 MiB a thread, beside the plain call's memory.
  EXPECT_LT(peak_memory_kb() - before, (20 + 4) * 1024L);
}

// A file cut short by another program while it is squeezed: its second
// reading is not its first. Here the output is a pipe whose reader cuts the
// input once the first bytes come out, while the call stands in the second
// pass (the write it is in cannot end before the reader takes it all).
TEST(Libvorn, AnInputCutWhileSqueezedAnswersInputChanged) {
  TempDir dir;
  for (unsigned threads : {1u, 4u}) {
    const std::string data = random_bytes(6 << 20, threads);
    write_file(dir.file("in"), data);
    const int in = open(dir.file("in").c_str(), O_RDONLY);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    vorn_status status = VORN_OK;
    std::thread caller([&] {
      status = vorn_squeeze_fd_threads(in, fds[1], "DATA.BIN", nullptr, threads);
      close(fds[1]);
    });
    char buffer[65536];
    bool cut = false;
    while (read(fds[0], buffer, sizeof buffer) > 0) {
      if (!cut) cut = truncate(dir.file("in").c_str(), 3 << 20) == 0;
    }
    caller.join();
    close(fds[0]);
    close(in);
    EXPECT_TRUE(cut);
    EXPECT_EQ(status, VORN_INPUT_CHANGED) << threads << " threads";
  }
}

// Where the host starts no thread at all (a process limit, for a user other
// than root), the _threads calls do all the work on the caller's thread with
// the bytes of one thread. Run in a child that, when the tests run as root,
// becomes the user nobody first (root is not held to the limit).
TEST(Libvorn, NoThreadCanBeStartedAndTheBytesAreThoseOfOne) {
  TempDir dir;
  const std::string data = text_like(5 << 20, 31);
  const std::string squeezed = squeeze(data);
  write_file(dir.file("in.tqt"), squeezed);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int in = open(dir.file("in.tqt").c_str(), O_RDONLY);
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
      _exit(10);
    const struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(11);
    try {
      std::thread probe([] {});
      probe.join();
      _exit(77);  // the limit does not hold this process
    } catch (const std::system_error&) {
    }
    std::string out(vorn_squeeze_bound(data.size(), 8), '\0');
    std::size_t size = 0;
    if (vorn_squeeze_threads(data.data(), data.size(), "DATA.TXT", &STAMP_1985, out.data(), out.size(), &size, 8) !=
            VORN_OK ||
        out.substr(0, size) != squeezed)
      _exit(1);
    std::string back;
    if (vorn_restore_fd_threads(in, append, &back, nullptr, 8) != VORN_OK || back != data) _exit(2);
    _exit(0);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
  if (WEXITSTATUS(wstatus) == 77) GTEST_SKIP() << "the process limit does not hold this user";
  // 1: the squeeze's bytes, 2: the restore's, 10 and 11: the child's set-up.
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
}

TEST(Libvorn, RestoreFromADescriptorLeavesTheOffsetAtTheNextMember) {
  TempDir dir;
  write_file(dir.file("two"), squeeze("one") + squeeze(std::string(70000, 'q')) + "\0\x1A\0");
  int fd = open(dir.file("two").c_str(), O_RDONLY);
  std::string bytes;
  vorn_member m{};
  ASSERT_EQ(vorn_restore_fd(fd, append, &bytes, &m), VORN_OK);
  EXPECT_EQ(bytes, "one");
  // The file was read from offset 0, so the position after the call equals the first member's
  // size, trailer included. The second call depends on this to find its member.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(m.squeezed_size));
  bytes.clear();
  ASSERT_EQ(vorn_restore_fd(fd, append, &bytes, &m), VORN_OK);
  EXPECT_EQ(bytes, std::string(70000, 'q'));
  close(fd);
}

TEST(Libvorn, AStreamOfMembersThroughAPipe) {
  const std::string stream = squeeze("one", "ONE.TXT") + squeeze("", "EMPTY") + squeeze("three", "THREE");
  struct Seen {
    std::string names, bytes;
  } seen;
  auto on_member = [](void* context, const vorn_member* m) {
    static_cast<Seen*>(context)->names += std::string(m->name) + ";";
    return 0;
  };
  auto sink = [](void* context, const void* bytes, std::size_t size) {
    static_cast<Seen*>(context)->bytes.append(static_cast<const char*>(bytes), size);
    return 0;
  };
  // What follows the members: padding is a sound end; anything else that
  // begins no member is trailing data once the members before it are
  // restored, as unvorn warns of it; a member cut in its header is damage.
  struct Case {
    std::string tail;
    vorn_status status;
  } cases[] = {
      {"", VORN_OK},
      {std::string("\0\x1A\0", 3), VORN_OK},
      {std::string("\x1A"), VORN_OK},
      {"junk", VORN_TRAILING_DATA},
      {std::string("\0\0junk", 6), VORN_TRAILING_DATA},
      {"\x76", VORN_TRAILING_DATA},                                  // the first byte of a magic alone
      {"\x76junk", VORN_TRAILING_DATA},                              // a magic's first byte, then no second
      {std::string("\x76\xFF\x00", 3), VORN_DAMAGED},                // a member cut in its header
      {std::string("\0", 1) + squeeze("four"), VORN_TRAILING_DATA},  // padding is no member's start
  };
  for (const Case& c : cases) {
    seen = {};
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string all = stream + c.tail;
    ASSERT_EQ(write(fds[1], all.data(), all.size()), static_cast<ssize_t>(all.size()));
    close(fds[1]);
    std::size_t members = 0;
    EXPECT_EQ(vorn_restore_stream_fd(fds[0], on_member, sink, &seen, &members), c.status) << hex(c.tail);
    close(fds[0]);
    EXPECT_EQ(members, 3u);
    EXPECT_EQ(seen.names, "ONE.TXT;EMPTY;THREE;");
    EXPECT_EQ(seen.bytes, "onethree");
  }
  // Data that begins with no member is not squeezed at all.
  for (const std::string& input : {std::string("junk") + stream, std::string()}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    std::size_t members = 9;
    EXPECT_EQ(vorn_restore_stream_fd(fds[0], nullptr, sink, &seen, &members), VORN_NOT_SQUEEZED);
    EXPECT_EQ(members, 0u);
    close(fds[0]);
  }
}

TEST(Libvorn, NamesShowAsUtf8OrCodePage437) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"CAF\x90.TXT", "CAF\xC3\x89.TXT"},  // code page 437: 0x90 is E acute
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"\xE1\xB5", "\xC3\x9F\xE2\x95\xA1"},  // a cut UTF-8 form: each byte as code page 437
      {"README", "README"},
  };
  for (const Case& c : cases) {
    char out[64];
    // The answer is the length in bytes without the NUL: "CAF\x90.TXT" has 8 bytes stored and 9
    // shown, as E acute takes two in UTF-8.
    EXPECT_EQ(vorn_name_to_utf8(c.stored, out, sizeof out), std::strlen(c.shown));
    EXPECT_STREQ(out, c.shown);
  }
  char small[4];
  // The answer is the full length, 3 + 2 = 5, even when the buffer is smaller. Four bytes hold
  // "CAF" and the NUL, and no half of the two-byte character is written.
  EXPECT_EQ(vorn_name_to_utf8("CAF\x90", small, sizeof small), 5u);
  EXPECT_STREQ(small, "CAF");
}

TEST(Libvorn, StatusesHaveTheirNumbersAndTexts) {
  // The numbers are callers' too (the Python package's among them): fixed.
  const struct {
    vorn_status status;
    int number;
    const char* text;
  } cases[] = {
      {VORN_OK, 0, "done"},
      {VORN_NOT_SQUEEZED, 1, "not a squeezed file"},
      {VORN_DAMAGED, 2, "damaged squeezed file"},
      {VORN_OUTPUT_TOO_SMALL, 3, "output buffer too small"},
      {VORN_BAD_ARGUMENT, 4, "bad argument"},
      {VORN_NO_MEMORY, 5, "out of memory"},
      {VORN_IO_ERROR, 6, "read or write failed"},
      {VORN_TRAILING_DATA, 7, "trailing data after the last member"},
      {VORN_INPUT_CHANGED, 8, "the input changed while it was squeezed"},
      {VORN_MEMBER_END, 9, "a member is restored"},
      {VORN_END, 10, "the input ended after the last member"},
      {static_cast<vorn_status>(11), 11, "unknown status"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.status), c.number);
    EXPECT_STREQ(vorn_status_text(c.status), c.text) << c.number;
  }
  EXPECT_STRNE(vorn_version(), "");
}

TEST(Libvorn, ManyThreadsAtOnceGiveTheBytesOfOne) {
  const std::vector<std::string> data = samples();
  std::vector<std::string> alone;
  for (const std::string& d : data) alone.push_back(squeeze(d));
  // One counter for each thread, so no lock is needed; they are read after the joins.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round)
        for (std::size_t i = 0; i < data.size(); ++i) {
          // Starting at `t` makes the threads work on different samples at the same time. With 7
          // samples, threads 0 and 7 share a starting point, so one sample is also handled by two
          // at once.
          const std::string& d = data[(i + t) % data.size()];
          const std::string& s = alone[(i + t) % data.size()];
          std::string out(vorn_squeeze_bound(d.size(), 8), '\0');
          std::size_t size = 0;
          std::string back;
          if (vorn_squeeze(d.data(), d.size(), "DATA.TXT", &STAMP_1985, out.data(), out.size(), &size) != VORN_OK ||
              out.substr(0, size) != s || vorn_restore(s.data(), s.size(), append, &back, nullptr) != VORN_OK ||
              back != d)
            ++wrong[t];
        }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace

// What a restore gave: the pieces in the sink's order, its status and
// member, and where it left the descriptor.
struct Pieces {
  std::vector<std::string> pieces;
  std::size_t stop_at = 0;  // the piece the sink refuses (1 for the first), 0 for none
};

int take_piece(void* context, const void* bytes, std::size_t size) {
  auto* p = static_cast<Pieces*>(context);
  p->pieces.emplace_back(static_cast<const char*>(bytes), size);
  return p->pieces.size() == p->stop_at ? 1 : 0;
}

TEST(Libvorn, RestoreOnThreadsGivesWhatOneThreadGives) {
  // Large enough for the threads, behind a few bytes the caller skipped; a
  // second member behind it, damaged and cut copies; sinks that stop.
  TempDir dir;
  const std::string data = text_like(3000000, 26);
  const std::string big = squeeze(data);
  std::string damaged = big.substr(0, big.size() / 2);
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 4);
  const std::string skipped = "skip";
  struct Case {
    const char* what;
    std::string member;
    std::size_t stop_at;
    vorn_status status;
  } cases[] = {
      {"sound, then a second member", big + squeeze("next"), 0, VORN_OK},
      {"damaged", damaged, 0, VORN_DAMAGED},
      {"cut short", big.substr(0, big.size() - 1000), 0, VORN_DAMAGED},
      {"a sink that stops at the first piece", big, 1, VORN_IO_ERROR},
      {"a sink that stops at the fifth piece", big, 5, VORN_IO_ERROR},
      {"a sink that stops at the last piece", big, (data.size() + 65535) / 65536, VORN_IO_ERROR},
      {"not squeezed", data, 0, VORN_NOT_SQUEEZED},
  };
  for (const Case& c : cases) {
    write_file(dir.file("in"), skipped + c.member);
    Pieces seen[2];
    vorn_member m[2]{};
    vorn_status status[2];
    off_t offset[2];
    for (int i = 0; i < 2; ++i) {
      int fd = open(dir.file("in").c_str(), O_RDONLY);
      ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
      seen[i].stop_at = c.stop_at;
      status[i] = vorn_restore_fd_threads(fd, take_piece, &seen[i], &m[i], i == 0 ? 1 : 8);
      offset[i] = lseek(fd, 0, SEEK_CUR);
      close(fd);
    }
    SCOPED_TRACE(c.what);
    EXPECT_EQ(status[0], c.status);
    EXPECT_EQ(status[1], status[0]);
    EXPECT_EQ(seen[1].pieces.size(), seen[0].pieces.size());
    EXPECT_TRUE(seen[1].pieces == seen[0].pieces);
    if (c.stop_at > 0) {
      EXPECT_EQ(seen[0].pieces.size(), c.stop_at);
    }
    // At the member's end where it is known, else back where the call began.
    EXPECT_EQ(offset[0], static_cast<off_t>(skipped.size() + m[0].squeezed_size));
    EXPECT_EQ(offset[1], offset[0]);
    EXPECT_EQ(m[1].restored_size, m[0].restored_size);
    EXPECT_EQ(m[1].squeezed_size, m[0].squeezed_size);
  }
  EXPECT_EQ(vorn_restore_fd_threads(-1, append, nullptr, nullptr, 4), VORN_BAD_ARGUMENT);
}
