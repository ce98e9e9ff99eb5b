#pragma once
// Whether a file is opened while it is watched: the render tool watches OUTPUT while its
// script is evaluated and rendered, to learn whether the script reads it, by whatever path,
// symbolic link or hard link it names it.
#include <sys/types.h>

#include <string>

class OpenWatch {
 public:
  OpenWatch() = default;
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Watches the file at `path` (which exists). Where the system cannot watch files, Opened
  // still sees the file among those this process holds open.
  void Start(const std::string& path);
  // Whether the file was opened since Start, or is open in this process now.
  bool Opened();
  // From now on only the files this process holds open count: another program that opens the
  // file later (a player showing an older render) is no reader of the script's.
  void StopSeeingOtherOpens();

 private:
  int fd = -1;
  bool opened = false;
  dev_t device = 0;
  ino_t inode = 0;
};
