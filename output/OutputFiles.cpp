/*
 * Replaces a file only once its new content is complete: the text goes into a newly created
 * temporary file, is flushed and closed, and is then renamed over the target. Failures after
 * creation remove the temporary file. AppendFormat builds text from printf-style pieces.
 */
#include "output/OutputFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Owns a file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd; }
  // Closes now, so that a late write error is seen; returns false on failure.
  bool Close() {
    int result = ::close(fd);
    // Cleared even when close fails, so the destructor does not close the same number again.
    fd = -1;
    return result == 0;
  }

 private:
  int fd;
};

bool Report(const std::string& path, int error) {
  std::printf("Error when writing file \"%s\": %s\n", path.c_str(), std::strerror(error));
  return false;
}

bool WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  // write may accept only part of the text, so the loop advances by what it took.
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= size_t(written);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  // The temporary sits beside the target so that the rename stays on one file system.
  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Report(path, errno);
  }
  if (fd < 0) return Report(path, EEXIST);

  Descriptor file(fd);
  // Flushing and closing come before the rename because either can report an error that write did
  // not.
  if (!WriteAll(file.Get(), text) || ::fsync(file.Get()) != 0 || !file.Close()) {
    // Saved first, since unlink can change errno.
    int error = errno;
    ::unlink(temp.c_str());
    return Report(path, error);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return Report(path, error);
  }
  return true;
}

void AppendFormat(std::string& out, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  if (size_t(n) < sizeof small) {
    out.append(small, size_t(n));
  } else {
    size_t start = out.size();
    // For n = 600 the string grows by 601 bytes, because vsnprintf also writes a terminator, and
    // is then cut back by one.
    out.resize(start + size_t(n) + 1);
    std::vsnprintf(out.data() + start, size_t(n) + 1, format, copy);
    out.resize(start + size_t(n));
  }
  va_end(copy);
}
