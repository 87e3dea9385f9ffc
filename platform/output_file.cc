/*
 * Writes an output under a temporary name and renames it into place at commit. output_create
 * settles the final path and permissions, opens the temporary file and records it as pending; the
 * caller then writes through the stream and ends with output_commit or output_discard.
 * output_set_stamp reopens the file by its final path, so it belongs after a successful commit.
 * The signal handler and program_exit share the pending record and unlink what it names.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/creation_mode.h"
#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/file_stamp.h"

namespace {

// The one pending temporary file, as a fixed C string so that a signal
// handler can remove it without allocating.
char g_pending_temp[PATH_MAX + 1];
volatile sig_atomic_t g_have_pending = 0;

void set_pending(const std::string& path) {
  // The flag drops before the copy and rises after it, so a signal in between never unlinks a
  // half-copied path.
  g_have_pending = 0;
  if (path.size() > PATH_MAX) return;
  std::memcpy(g_pending_temp, path.c_str(), path.size() + 1);
  g_have_pending = 1;
}

void clear_pending() { g_have_pending = 0; }

void on_signal(int sig) {
  if (g_have_pending) unlink(g_pending_temp);
  // With the default action back, the raised signal ends the process as that signal, which the
  // parent can see in its status.
  signal(sig, SIG_DFL);
  raise(sig);
}

// The host path that a DOS output name replaces: an existing entry that DOS
// takes for the same name, else the name as spelled.
std::string target_path(const std::string& directory, std::string_view name) {
  FcbName wanted;
  if (dos_lookup_name(name, wanted)) {
    std::string exact = directory + "/" + std::string(name);
    struct stat st;
    // lstat lets even a dangling symbolic link count as an existing entry.
    if (lstat(exact.c_str(), &st) == 0) return exact;
    std::string host_name;
    if (find_dos_entry(directory, wanted, host_name)) return directory + "/" + host_name;
  }
  return directory + "/" + std::string(name);
}

}  // namespace

bool output_create(OutputFile& out, const char* name, int input_handle) {
  std::string_view n(name);
  int drive = drive_of_name(n);
  std::string directory;
  if (drive < 0 || !drive_directory(drive, directory)) return false;
  std::string_view rest = has_drive_prefix(n) ? n.substr(2) : n;
  if (rest.empty() || rest.find('/') != std::string_view::npos) return false;

  out.final_path = target_path(directory, rest);
  struct stat st;
  if (stat(out.final_path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;  // never replace a directory or device
    struct stat in;
    if (input_handle >= 0 && fstat(input_handle, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
      return false;  // replacing the input would lose it
    // Mode 0100644 becomes 0644: the file type bits are cut off before fchmod.
    out.replaced_mode = static_cast<int>(st.st_mode & 07777);
  } else {
    out.replaced_mode = static_cast<int>(creation_mode());
  }

  // The same directory keeps the later rename within one file system. mkostemp overwrites the X's
  // in place, so temp then holds the real name.
  std::string temp = directory + "/.vorn-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  out.temp_path = temp;
  set_pending(temp);
  out_attach(out.stream, fd);
  return true;
}

// Harmless after a commit or an earlier discard: the descriptor is then -1 and temp_path empty.
void output_discard(OutputFile& out) {
  if (out.stream.fd >= 0) close(out.stream.fd);
  out.stream.fd = -1;
  out.stream.used = 0;
  if (!out.temp_path.empty()) unlink(out.temp_path.c_str());
  out.temp_path.clear();
  clear_pending();
}

bool output_commit(OutputFile& out) {
  // Each call stands before "&& ok", so the descriptor is closed even when the flush or fchmod
  // failed.
  bool ok = out_flush(out.stream);
  ok = fchmod(out.stream.fd, static_cast<mode_t>(out.replaced_mode)) == 0 && ok;
  ok = close(out.stream.fd) == 0 && ok;
  out.stream.fd = -1;
  if (ok) ok = rename(out.temp_path.c_str(), out.final_path.c_str()) == 0;
  if (!ok) {
    output_discard(out);
    return false;
  }
  out.temp_path.clear();
  clear_pending();
  // target_path always joins with a slash, so rfind finds one: /data/A.TQT splits into /data and
  // A.TQT.
  std::size_t slash = out.final_path.rfind('/');
  note_entry_added(out.final_path.substr(0, slash), out.final_path.substr(slash + 1));
  return true;
}

bool output_set_stamp(const OutputFile& out, const DosStamp& stamp) {
  int fd = open(out.final_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = dos_set_file_stamp(fd, stamp);
  close(fd);
  return ok;
}

void install_output_cleanup() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A file-size limit then shows as a write error, reported and cleaned up.
  signal(SIGXFSZ, SIG_IGN);
}

void program_exit(int status) {
  if (g_have_pending) unlink(g_pending_temp);
  clear_pending();
  out_flush(standard_output());
  out_flush(standard_error());
  std::exit(status);
}
