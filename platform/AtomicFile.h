#pragma once
// How every file of the program is written: the data goes to a new file beside the target,
// reaches the disk, and only then is renamed over the target. The target is therefore
// either what it was or the whole new file, never a part of it, and a target that is a
// symbolic link is replaced as a link, never written through.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // a file that was not committed is removed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the new file beside `target`, so that the rename stays on one file system. Its
  // name is hidden and marked as a temporary (".name.tmp.PID.N"), so that neither a listing
  // nor a program that picks up result files takes it for a result, and it is created
  // exclusively: never an existing file, and never through a link. It gets `mode` less the
  // umask. 0, or the errno of the failure.
  [[nodiscard]] int Create(const std::string& target, mode_t mode = 0666);
  // The new file, for writers of their own (an FFmpeg muxer).
  int Descriptor() const { return fd; }
  const std::string& TemporaryPath() const { return temporary; }
  // Appends all of `bytes`; 0 or the errno.
  [[nodiscard]] int Write(std::string_view bytes);
  // Syncs and closes the new file and renames it over the target, then syncs the folder so
  // that the new name reaches the disk too. 0, or the errno of the failure; the new file is
  // then removed and the target is as it was.
  [[nodiscard]] int Commit();

 private:
  std::string target;
  std::string temporary;
  int fd = -1;
};

// `bytes` as the whole file `target`, through an AtomicFile. 0, or the errno of the failure.
[[nodiscard]] int WriteFileAtomic(const std::string& target, std::string_view bytes, mode_t mode = 0666);
