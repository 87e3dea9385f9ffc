#include "restorer/squeeze_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "decoder/squeezed_header.h"
#include "format/file_names.h"
#include "format/squeezed_format.h"
#include "libvorn/vorn.h"
#include "platform/dos/file_stamp.h"
#include "platform/output/host_output.h"
#include "platform/process/process.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "restorer/report.h"
#include "restorer/restore_target.h"

namespace {

InFile g_probe;
SqueezedHeader g_probe_header;

// Closes a descriptor however the squeeze ends.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() { host_close(fd); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// A file that is squeezed already: the host's tools judge the content, not
// the name, so it must begin with the magic and a sound header. The file
// is left at its first byte again.
bool squeezed_already(int fd) {
  in_open_descriptor(g_probe, fd);
  const HeaderStatus status = read_squeezed_header(g_probe, ReadMode::Strict, g_probe_header);
  g_probe.fd = -1;  // the descriptor is the caller's
  in_close(g_probe);
  return lseek(fd, 0, SEEK_SET) == 0 && status == HeaderStatus::Squeezed;
}

// The name stored for a file: its last path part, as vorn stores a host name.
std::string stored_name_of(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The squeezed file's name: the format's rule, or where the rule would keep
// the name as it is, the name with SELF_NAMED_SUFFIX.
std::string output_name_of(const std::string& stored) {
  std::string name;
  if (!squeezed_file_name(stored, name)) name = stored + SELF_NAMED_SUFFIX;
  return name;
}

// The share of the input saved, as gzip -v shows it ("52.3%").
std::string saved_text(long long input_size, long long output_size) {
  double saved = 0.0;
  if (input_size > 0) saved = static_cast<double>(input_size - output_size) * 100.0 / static_cast<double>(input_size);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", saved);
  return text;
}

// A failed squeeze in words, naming the side that failed: a full or
// refusing output is the output's; anything else the input's.
void report_failure(vorn_status status, int err, const std::string& input_shown, const std::string& output_shown) {
  if (status == VORN_INPUT_CHANGED) {
    report_error(input_shown, "changed while it was squeezed");
  } else if (status == VORN_NO_MEMORY) {
    report_error(input_shown, "out of memory");
  } else if (err == ENOSPC || err == EDQUOT || err == EFBIG || err == EPIPE) {
    if (output_shown == "stdout")
      report_stdout_error(err);
    else
      report_error(output_shown, host_error_text(err));
  } else {
    report_error(input_shown, host_error_text(err));
  }
}

// The engine's passes from `in_fd` onto `out_fd`; the squeezed size where
// the output can tell it (-1 otherwise).
vorn_status squeeze_onto(const RestoreRun& run, int in_fd, int out_fd, const std::string& stored, const DosStamp& stamp,
                         long long& squeezed_size) {
  const off_t start = lseek(out_fd, 0, SEEK_CUR);
  const vorn_stamp words{stamp.date, stamp.time};
  const vorn_status status = vorn_squeeze_fd_threads(in_fd, out_fd, stored.c_str(), &words, run.options->threads);
  const off_t end = start >= 0 ? lseek(out_fd, 0, SEEK_CUR) : -1;
  squeezed_size = start >= 0 && end >= start ? static_cast<long long>(end - start) : -1;
  return status;
}

// Standard output takes squeezed data only when it is no terminal, or -f says so.
bool stdout_takes_squeezed_data(const Options& o) {
  if (o.force || !standard_output_is_terminal()) return true;
  report_error({}, "squeezed data is not written to a terminal; use -f to force it");
  return false;
}

void note_squeezed(const std::string& input_shown, long long input_size, long long squeezed_size,
                   const std::string& output_shown) {
  if (input_size >= 0 && squeezed_size >= 0)
    report_note(input_shown + ": " + saved_text(input_size, squeezed_size) + " -> " + output_shown);
  else
    report_note(input_shown + " -> " + output_shown);
}

void squeeze_standard_input(RestoreRun& run) {
  const Options& o = *run.options;
  if (!stdout_takes_squeezed_data(o)) return;
  if (is_standard_output_file(0)) {
    report_error("stdin", "is the output file");
    return;
  }
  // A pipe has no time of its own: zero words say that none was stored.
  DosStamp stamp{0, 0};
  struct stat st;
  if (fstat(0, &st) == 0 && S_ISREG(st.st_mode) && !dos_get_file_stamp(0, stamp)) stamp = DosStamp{0, 0};
  const long long size = host_input_size(0);
  const off_t at = lseek(0, 0, SEEK_CUR);
  long long squeezed_size = -1;
  const vorn_status status = squeeze_onto(run, 0, 1, o.name, stamp, squeezed_size);
  if (status != VORN_OK) {
    const int err = errno;
    report_failure(status, err, "stdin", "stdout");
    if (err == EPIPE || err == ENOSPC || err == EDQUOT || err == EFBIG) run.stdout_failed = true;
    return;
  }
  if (o.verbose) note_squeezed("stdin", size >= 0 && at >= 0 ? size - at : -1, squeezed_size, "stdout");
}

// Removes the input once its squeezed file is in place, if the name still
// names the file that was read.
void remove_input(const std::string& path, const std::string& shown, int fd) {
  struct stat now, read_from;
  if (lstat(path.c_str(), &now) != 0 || fstat(fd, &read_from) != 0 || now.st_dev != read_from.st_dev ||
      now.st_ino != read_from.st_ino) {
    report_error(shown, "changed its name while it was squeezed; not removed");
    return;
  }
  if (unlink(path.c_str()) != 0) report_error(shown, host_error_text(errno));
}

void squeeze_file_input(RestoreRun& run, const std::string& path, const std::string& shown, bool walked) {
  const Options& o = *run.options;
  const bool to_stdout = o.mode == Mode::ToStdout;
  // Opened without waiting: a FIFO without a writer must not hang the run.
  Descriptor input(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st;
  if (input.fd < 0 || fstat(input.fd, &st) != 0) {
    report_error(shown, host_error_text(errno));
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    report_error(shown, host_error_text(EISDIR));
    return;
  }
  if (S_ISREG(st.st_mode)) fcntl(input.fd, F_SETFL, fcntl(input.fd, F_GETFL) & ~O_NONBLOCK);
  if (!S_ISREG(st.st_mode)) {
    if (!walked)
      report_warning(shown, "is not a regular file; skipped");
    else if (o.verbose)
      report_note(shown + ": not a regular file; skipped");
    return;
  }
  if (squeezed_already(input.fd)) {
    report_warning(shown, "already squeezed; skipped");
    return;
  }
  const std::string stored = stored_name_of(path);
  if (stored.size() >= static_cast<std::size_t>(STORED_NAME_SIZE)) {
    report_error(shown, "name too long to store (at most 127 bytes)");
    return;
  }
  // A file whose time lies outside DOS's years is stored with zero words:
  // no time, as vorn stores it.
  DosStamp stamp{0, 0};
  if (!dos_get_file_stamp(input.fd, stamp)) stamp = DosStamp{0, 0};

  if (to_stdout) {
    if (!stdout_takes_squeezed_data(o)) return;
    if (is_standard_output_file(input.fd)) {
      report_error(shown, "is the output file");
      return;
    }
    long long squeezed_size = -1;
    const vorn_status status = squeeze_onto(run, input.fd, 1, stored, stamp, squeezed_size);
    if (status != VORN_OK) {
      const int err = errno;
      report_failure(status, err, shown, "stdout");
      if (err == EPIPE || err == ENOSPC || err == EDQUOT || err == EFBIG) run.stdout_failed = true;
      return;
    }
    if (o.verbose) note_squeezed(shown, static_cast<long long>(st.st_size), squeezed_size, "stdout");
    return;
  }

  if (!open_output_folder(run, path)) return;
  const std::string name = output_name_of(stored);
  const std::string output_shown = target_shown(run, name);
  HostOutput& out = target_output();
  bool placed = false;
  long long squeezed_size = -1;
  if (target_is_free(run, name, output_shown, input.fd)) {
    if (!host_output_create(out, run.folder_fd)) {
      report_error(output_shown, host_error_text(errno));
    } else {
      const vorn_status status = squeeze_onto(run, input.fd, out.stream.fd, stored, stamp, squeezed_size);
      if (status != VORN_OK) {
        const int err = errno;
        host_output_discard(out);
        report_failure(status, err, shown, output_shown);
      } else {
        host_take_input_mode(out, input.fd);
        host_take_input_times(out, st);
        bool time_set = false;
        switch (host_output_commit(out, name.c_str(), o.force, nullptr, time_set)) {
          case CommitResult::Done: placed = true; break;
          case CommitResult::Exists: report_error(output_shown, "already exists; use -f to replace it"); break;
          case CommitResult::Failed: report_error(output_shown, host_error_text(errno)); break;
        }
        if (placed) {
          note_written_this_run(out.id);
          if (out.mode_refused)
            report_warning(output_shown, std::string("permissions not set: ") + host_error_text(out.mode_refused));
          if (!time_set) report_warning(output_shown, "time not set");
        }
      }
    }
  }
  close_output_folder(run);
  if (!placed) return;
  if (o.verbose) note_squeezed(shown, static_cast<long long>(st.st_size), squeezed_size, output_shown);
  if (o.remove_input) remove_input(path, shown, input.fd);
}

}  // namespace

void squeeze_input(RestoreRun& run, const std::string& path, const std::string& shown, bool walked) {
  if (path == "-")
    squeeze_standard_input(run);
  else
    squeeze_file_input(run, path, shown, walked);
}
