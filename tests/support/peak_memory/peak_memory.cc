// peak_memory REPORT PROGRAM ARGS...: runs PROGRAM with the standard streams
// it is given, writes the program's peak resident memory in KB to the file
// REPORT, and ends with its exit status (128 + signal number when a signal
// ended it).
//
// A program's peak as the kernel keeps it also counts the pages of the
// process it was forked from, up to its exec. Forked from this small
// launcher, that floor is the launcher's few pages, the same for every run,
// instead of whatever a test process holds at the time.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  pid_t pid = fork();
  if (pid < 0) return 125;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 125;
  }
  char line[32];
  int n = std::snprintf(line, sizeof line, "%ld\n", usage.ru_maxrss);
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, line, static_cast<std::size_t>(n)) != n || close(fd) != 0) return 125;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
