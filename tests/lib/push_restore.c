/* A user's program over the push restorer: restores every member that
 * standard input (or FILE) holds, read in pieces of PIECE bytes (default
 * 65536) into a 64 KiB buffer, onto standard output; the reason and status
 * on failure. Used by the scale test and the benchmark.
 *   push_restore [FILE [PIECE]]
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <vorn.h>

static int put(const unsigned char *p, size_t size) {
  while (size > 0) {
    ssize_t n = write(1, p, size);
    if (n <= 0) return 0;
    p += n;
    size -= (size_t)n;
  }
  return 1;
}

int main(int argc, char **argv) {
  static unsigned char in[1 << 20], out[1 << 16];
  const size_t piece = argc > 2 ? (size_t)strtoul(argv[2], NULL, 10) : sizeof out;
  const int fd = argc > 1 ? open(argv[1], O_RDONLY) : 0;
  vorn_restorer *r = vorn_restorer_new();
  size_t have = 0, at = 0;
  int ended = 0;
  vorn_status s = VORN_OK;
  if (fd < 0 || !r || piece == 0 || piece > sizeof in) {
    fprintf(stderr, "push_restore: cannot start\n");
    return 2;
  }
  while (s == VORN_OK || s == VORN_MEMBER_END) {
    size_t used = 0, made = 0;
    if (at == have && !ended) {
      ssize_t n = read(fd, in, piece);
      if (n < 0) {
        perror("push_restore");
        return 1;
      }
      have = (size_t)n;
      at = 0;
      ended = n == 0;
    }
    s = vorn_restorer_step(r, in + at, have - at, &used, out, sizeof out, &made, ended);
    at += used;
    if (!put(out, made)) return 1;
  }
  if (s != VORN_END) fprintf(stderr, "push_restore: %s (%s)\n", vorn_status_text(s), vorn_restorer_reason(r));
  vorn_restorer_free(r);
  return s == VORN_END ? 0 : 1;
}
