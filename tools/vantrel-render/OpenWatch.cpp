#include "tools/vantrel-render/OpenWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

OpenWatch::~OpenWatch() {
  if (fd >= 0) close(fd);
}

void OpenWatch::Start(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) device = st.st_dev, inode = st.st_ino;
  fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The watch is on the file itself (OUTPUT is never a link), so every name of it counts.
  if (fd >= 0 && inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_DONT_FOLLOW) < 0) {
    close(fd);
    fd = -1;
  }
}

bool OpenWatch::Opened() {
  // Events are read only to learn that there was one; what they say does not matter.
  alignas(struct inotify_event) char events[4096];
  while (fd >= 0 && read(fd, events, sizeof events) > 0) opened = true;
  // Media files stay open while their clips live.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    struct stat st {};
    if (stat(entry.path().c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) opened = true;
  }
  return opened;
}

void OpenWatch::StopSeeingOtherOpens() {
  Opened();
  if (fd >= 0) close(fd);
  fd = -1;
}
