/* The library's calls as one command each, so that the benchmark times them
 * beside the programs on the same files:
 *   library_tool squeeze FILE     vorn_squeeze_fd of FILE onto standard output
 *   library_tool restore FILE     vorn_restore_fd of FILE onto standard output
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

int main(int argc, char **argv) {
  vorn_status status;
  int fd;
  if (argc != 3 || (strcmp(argv[1], "squeeze") != 0 && strcmp(argv[1], "restore") != 0)) {
    fprintf(stderr, "usage: library_tool squeeze|restore FILE\n");
    return 2;
  }
  fd = open(argv[2], O_RDONLY);
  if (fd < 0) {
    perror(argv[2]);
    return 1;
  }
  status = argv[1][0] == 's' ? vorn_squeeze_fd(fd, 1, argv[2], NULL) : vorn_restore_fd(fd, put, NULL, NULL);
  close(fd);
  if (status != VORN_OK) {
    fprintf(stderr, "library_tool: %s: %s\n", argv[2], vorn_status_text(status));
    return 1;
  }
  return 0;
}
