#pragma once
#include <cstdio>
#include <memory>
#include <utility>

#include <unistd.h>

// The owning FILE* handle of every layer above: the file is closed when the handle goes.
// Writers that must know whether buffered bytes reached the file close it themselves,
// with std::fclose(handle.release()).
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The owning handle of a file descriptor: closed when the handle goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd(fd) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = other.Release();
    }
    return *this;
  }
  int Get() const { return fd; }
  int Release() { return std::exchange(fd, -1); }

 private:
  int fd;
};
