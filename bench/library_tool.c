/* The library's calls as one command each, so that the benchmark times them
 * beside the programs on the same files:
 *   library_tool squeeze FILE     vorn_squeeze_fd of FILE onto standard output
 *   library_tool restore FILE     vorn_restore_fd of FILE onto standard output
 *   library_tool push FILE        the push restorer over FILE read in 64 KiB
 *                                 pieces, 64 KiB of room a step, onto standard output
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <vorn.h>

static int put(void *context, const void *bytes, size_t size) {
  const char *p = bytes;
  (void)context;
  while (size > 0) {
    ssize_t n = write(1, p, size);
    if (n <= 0) return 1;
    p += n;
    size -= (size_t)n;
  }
  return 0;
}

/* Every member of fd through one restorer, as a caller reading a stream does. */
static vorn_status push(int fd) {
  static unsigned char in[1 << 16], out[1 << 16];
  vorn_restorer *r = vorn_restorer_new();
  size_t have = 0, at = 0;
  int ended = 0;
  vorn_status s = VORN_OK;
  if (!r) return VORN_NO_MEMORY;
  while (s == VORN_OK || s == VORN_MEMBER_END) {
    size_t used = 0, made = 0;
    if (at == have && !ended) {
      ssize_t n = read(fd, in, sizeof in);
      if (n < 0) {
        s = VORN_IO_ERROR;
        break;
      }
      have = (size_t)n;
      at = 0;
      ended = n == 0;
    }
    s = vorn_restorer_step(r, in + at, have - at, &used, out, sizeof out, &made, ended);
    at += used;
    if (made > 0 && put(NULL, out, made) != 0) s = VORN_IO_ERROR;
  }
  vorn_restorer_free(r);
  return s == VORN_END ? VORN_OK : s;
}

int main(int argc, char **argv) {
  vorn_status status;
  int fd;
  if (argc != 3 ||
      (strcmp(argv[1], "squeeze") != 0 && strcmp(argv[1], "restore") != 0 && strcmp(argv[1], "push") != 0)) {
    fprintf(stderr, "usage: library_tool squeeze|restore|push FILE\n");
    return 2;
  }
  fd = open(argv[2], O_RDONLY);
  if (fd < 0) {
    perror(argv[2]);
    return 1;
  }
  status = argv[1][0] == 's'   ? vorn_squeeze_fd(fd, 1, argv[2], NULL)
           : argv[1][0] == 'p' ? push(fd)
                               : vorn_restore_fd(fd, put, NULL, NULL);
  close(fd);
  if (status != VORN_OK) {
    fprintf(stderr, "library_tool: %s: %s\n", argv[2], vorn_status_text(status));
    return 1;
  }
  return 0;
}
