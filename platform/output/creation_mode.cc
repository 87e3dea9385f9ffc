/*
 * Reads the umask by setting 0 and restoring it: 022 gives 0644.
 */
#include "platform/output/creation_mode.h"

#include <sys/stat.h>

mode_t creation_mode() {
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}
