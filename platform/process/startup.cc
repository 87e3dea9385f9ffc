#include "platform/process/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/standard_streams.h"
#include "platform/streams/out_stream.h"

void secure_standard_descriptors() {
  // Checked in order, so the lowest free descriptor that open() hands out is
  // always the closed one being filled.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened != fd) _exit(1);
    mark_closed_at_start(fd);
  }
}
