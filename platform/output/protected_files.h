// The files a run must never replace with an output: its inputs and the
// outputs it has already written (replacing one would lose an earlier
// file's data). Files are known by device and inode, whatever their names.
#pragma once

// A file as the host knows it, whatever its names: device and inode.
struct HostFileId {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator<(const HostFileId& o) const { return device != o.device ? device < o.device : inode < o.inode; }
  bool operator==(const HostFileId& o) const { return device == o.device && inode == o.inode; }
};

// The file that a path names (symbolic links followed); false when none.
bool host_path_id(const char* path, HostFileId& id);

// The file behind an open descriptor; false when it cannot be asked.
bool host_descriptor_id(int fd, HostFileId& id);

// Records an input of the run, so that no output of the run replaces it.
void protect_input(const HostFileId& id);

// True when the file is an input that protect_input recorded.
bool is_input_of_run(const HostFileId& id);

// Records a finished output of the run, so a later output that names it
// again is refused; the descriptor form asks the open file (nothing is
// recorded when it cannot be asked).
void note_written_this_run(const HostFileId& id);
void note_written_this_run(int fd);

// True when the file is an output that this run wrote.
bool was_written_this_run(const HostFileId& id);

// Test seam: forgets the outputs written so far, as a new run would.
void forget_written_this_run();
