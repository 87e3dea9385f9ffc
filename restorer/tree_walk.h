// The files that -r goes through: everything under a folder, depth first
// and in name order, so that a run's messages come in an order of their
// own. The walk is taken whole before the first file is touched, so that
// no output of the run is met again as an input.
#pragma once

#include <string>
#include <vector>

enum class WalkedKind {
  File,     // a regular file: an input
  Skipped,  // a symbolic link, a FIFO, a device or a socket: never followed or read
  Failed,   // a folder that could not be read (`error` says why)
};

struct WalkedEntry {
  WalkedKind kind;
  std::string path;  // the folder's path as given, then "/" and the names below it
  int error = 0;
};

// Every entry under `folder`, the folders themselves left out.
std::vector<WalkedEntry> walk_tree(const std::string& folder);
