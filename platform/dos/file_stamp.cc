/*
 * Carries DOS stamps to and from the times of an open descriptor, leaving range checks to the
 * conversion functions.
 */
#include "platform/dos/file_stamp.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <ctime>

bool dos_get_file_stamp(int handle, DosStamp& stamp) {
  struct stat st;
  if (fstat(handle, &st) != 0) return false;
  DosStamp s;
  // Converting into a local leaves the caller's stamp untouched on failure.
  if (!dos_stamp_from_unix(static_cast<long long>(st.st_mtime), s)) return false;
  stamp = s;
  return true;
}

bool dos_set_file_stamp(int handle, const DosStamp& stamp) {
  long long seconds;
  if (!unix_from_dos_stamp(stamp, seconds)) return false;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return futimens(handle, times) == 0;
}
