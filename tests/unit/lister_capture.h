// Runs the lister's steps in-process with standard output and standard error
// captured in files, as run_lister would list one file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "lister/listing.h"
#include "lister/squeezed_reader.h"
#include "platform/process/process.h"
#include "platform/streams/out_stream.h"
#include "tests/support/test_support.h"

namespace lister_test {

// Points standard output and standard error at files until stop().
class CapturedStreams {
 public:
  explicit CapturedStreams(const TempDir& dir)
      : out_path_(dir.file(".captured_out")), err_path_(dir.file(".captured_err")) {
    out_flush(standard_output());
    out_flush(standard_error());
    out_fd_ = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    err_fd_ = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    out_attach(standard_output(), out_fd_);
    out_attach(standard_error(), err_fd_);
  }
  ~CapturedStreams() { stop(); }

  void stop() {
    if (out_fd_ < 0) return;
    out_flush(standard_output());
    out_flush(standard_error());
    out_attach(standard_output(), 1);
    out_attach(standard_error(), 2);
    close(out_fd_);
    close(err_fd_);
    out_fd_ = err_fd_ = -1;
    out_ = read_file(out_path_);
    err_ = read_file(err_path_);
  }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  std::string out_path_, err_path_;
  int out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
};

struct Listing {
  ListResult result = ListResult::LISTED;  // what list_squeezed answered (or open_for_listing's FAILED)
  std::string out;
  std::string err;
};

// Opens `path` as the lister does and lists it: squeezed first, then plain.
inline Listing list_path(const TempDir& dir, const std::string& path) {
  Listing r;
  {
    CapturedStreams streams(dir);
    r.result = open_for_listing(path.c_str());
    if (r.result == ListResult::LIST_SQUEEZE_FIRST) {
      r.result = list_squeezed(current_input(), path.c_str());
      if (r.result == ListResult::LIST_PLAIN) list_plain();
    }
    streams.stop();
    r.out = streams.out();
    r.err = streams.err();
  }
  return r;
}

// Writes `bytes` to a file of that name in `dir`, then lists it.
inline Listing list_bytes(const TempDir& dir, const std::string& name, const std::string& bytes) {
  write_file(dir.file(name), bytes);
  return list_path(dir, dir.file(name));
}

}  // namespace lister_test
