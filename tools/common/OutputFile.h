#pragma once
// The file a tool writes: a new file beside OUTPUT, renamed over it only once complete, so
// that OUTPUT is either what it was or the whole new file, never a part, and no file the
// tool reads is ever replaced.
#include <string>
#include <vector>

#include "platform/AtomicFile.h"

// A file the tool reads, and how a message names it ("the input").
struct FileRead {
  std::string path;
  std::string role;
};

// Why OUTPUT must not be written, or "" when it may be: it is one of `reads` (the same file by
// device and inode, through any symbolic or hard link, or the same resolved path), it is a
// symbolic link (the tools never write through one; they refuse rather than replace it),
// it is something other than a plain file, or its folder is missing.
std::string OutputRefusal(const std::string& output, const std::vector<FileRead>& reads);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the new file unless it was committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the new file beside `output` as an AtomicFile: a hidden unique name, never an
  // existing file or link, with the usual permissions. It is removed on SIGINT, SIGTERM and
  // SIGHUP too.
  // False with a reason that names `output`.
  bool Create(const std::string& output, std::string* error);
  // Where FFmpeg writes: the created file itself (/proc/self/fd/N), so that nothing put at its
  // name meanwhile is written through.
  const std::string& WritePath() const { return writePath; }
  // Puts the file's data on disk and renames it over `output`. False with a reason.
  bool Commit(std::string* error);

 private:
  std::string output;
  AtomicFile file;
  std::string writePath;
};
