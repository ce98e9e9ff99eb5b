/*
 * Builds a file under a temporary name and renames it into place once it is complete. The calls go
 * Create, any number of Write, then Commit; `fd` and `temporary` record how far an object has
 * come, and the destructor cleans up from whatever they still hold. Failures are returned as errno
 * values.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace {

// The folder Commit has to sync: "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "/x/a.txt" in process 42 with serial 0 becomes "/x/.a.txt.tmp.42.0".
std::string TemporaryBeside(const std::string& path, unsigned serial) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial);
}

}  // namespace

AtomicFile::~AtomicFile() {
  if (fd >= 0) ::close(fd);
  if (!temporary.empty()) ::unlink(temporary.c_str());
}

int AtomicFile::Create(const std::string& targetPath, mode_t mode) {
  // One object handles one file at a time; a second Create would lose track of the first
  // temporary.
  if (fd >= 0 || !temporary.empty()) return EBUSY;
  static std::mutex serialMutex;
  static unsigned serial = 0;
  // A name taken by anything (another process's temporary, a planted link) is passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name;
    {
      // The serial is shared by all objects in the process, so threads writing the same target get
      // different names.
      std::lock_guard<std::mutex> hold(serialMutex);
      name = TemporaryBeside(targetPath, serial++);
    }
    const int opened = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (opened >= 0) {
      fd = opened;
      target = targetPath;
      temporary = std::move(name);
      return 0;
    }
    // Only a taken name is worth another try.
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int AtomicFile::Write(std::string_view bytes) {
  if (fd < 0) return EBADF;
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // write may accept fewer bytes than asked, so the loop goes on with the rest.
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    left -= size_t(written);
  }
  return 0;
}

int AtomicFile::Commit() {
  if (fd < 0) return EBADF;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  // Closed before the rename, so that a late write error is seen while the target is intact.
  if (::close(fd) != 0 && error == 0) error = errno;
  // Reset even if close failed: the number may already belong to another file, which the
  // destructor must not close.
  fd = -1;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    temporary.clear();
    return error;
  }
  temporary.clear();
  // A failure to sync the folder changes nothing a caller could still mend.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return 0;
}

int WriteFileAtomic(const std::string& target, std::string_view bytes, mode_t mode) {
  // On an early return the destructor removes the temporary.
  AtomicFile file;
  if (const int error = file.Create(target, mode)) return error;
  if (const int error = file.Write(bytes)) return error;
  return file.Commit();
}
