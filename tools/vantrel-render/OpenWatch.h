#pragma once
// Whether anything opens a file while it is watched: the render tool watches OUTPUT while
// its script is evaluated and rendered, to learn whether the script reads it, by whatever
// path, symbolic link or hard link it names it.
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
  // Whether the file was opened since Start.
  bool Opened();

 private:
  int fd = -1;
  bool opened = false;
  dev_t device = 0;
  ino_t inode = 0;
};
