// A fresh temporary folder that is drive A: while the object lives: it is
// the working directory, so drive A: names it. At the end the former working
// directory comes back, drive A: is current again and no drive B: to Z:
// stays mapped, so the next test starts from the same state.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/dos/drives.h"
#include "tests/support/test_support.h"

class FolderAsDriveA {
 public:
  FolderAsDriveA() {
    char buf[4096];
    if (getcwd(buf, sizeof buf) == nullptr)
      ADD_FAILURE() << "no working directory";
    else
      saved_cwd_ = buf;
    if (chdir(dir_.path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir_.path();
  }
  ~FolderAsDriveA() {
    if (chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << saved_cwd_;
    for (char letter = 'B'; letter <= 'Z'; ++letter) unsetenv((std::string("DOS_DRIVE_") + letter).c_str());
    dos_select_drive(0);
  }
  FolderAsDriveA(const FolderAsDriveA&) = delete;
  FolderAsDriveA& operator=(const FolderAsDriveA&) = delete;

  const TempDir& dir() const { return dir_; }
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  TempDir dir_;  // removed after the working directory has moved back
  std::string saved_cwd_;
};
