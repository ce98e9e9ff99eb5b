#include "videolib/tzFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <new>

tzFilePtr tzOpenPlainFile(const char* path, std::string& refused) {
  refused.clear();
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  // Opened without blocking, so that a pipe nobody writes to cannot hold the program; the
  // kind is then checked on what was opened, not on a name that may change meanwhile.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat kind {};
  if (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode)) {
    const int error = errno;
    refused = S_ISDIR(kind.st_mode) ? "it is a folder" : "it is not a plain file";
    ::close(fd);
    errno = error;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = ::fdopen(fd, "r");
  if (!file) ::close(fd);
  return tzFilePtr(file);
}

int64_t tzFileSize(FILE* f) {
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(f);
  std::rewind(f);
  return size < 0 ? -1 : int64_t(size);
}

std::unique_ptr<std::string> tzCopyPath(const char* path) {
  try {
    return std::make_unique<std::string>(path);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
