/*
 * Checks an output path, then writes through a temporary that replaces it on commit. OutputRefusal
 * only inspects the file system, while Create makes the temporary and must come before Commit. The
 * temporary's name also sits in one process-wide buffer for the signal handler, which can
 * therefore cover one OutputFile at a time.
 */
#include "tools/common/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "tools/common/MessageText.h"

namespace fs = std::filesystem;

namespace {

// The new file of the running tool, for the signal handler to remove.
char gTemporary[4096];

// Calls only unlink and _exit, which are allowed in a signal handler; SIGINT (2) gives exit status
// 130.
void RemoveTemporaryAndExit(int signal) {
  if (gTemporary[0]) unlink(gTemporary);
  _exit(128 + signal);
}

bool SameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  return stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// weakly_canonical accepts a path whose last parts do not exist, so an OUTPUT not yet created can
// still be compared.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  return fs::weakly_canonical(fs::absolute(path, ec), ec).lexically_normal();
}

}  // namespace

std::string OutputRefusal(const std::string& output, const std::vector<FileRead>& reads) {
  const std::string name = Quoted(output);
  struct stat target {};
  const bool exists = lstat(output.c_str(), &target) == 0;
  if (exists && S_ISLNK(target.st_mode))
    return "OUTPUT " + name + " is a symbolic link; give the path of its target or another name";
  if (exists && S_ISDIR(target.st_mode)) return "OUTPUT " + name + " is a folder; give a file name";
  if (exists && !S_ISREG(target.st_mode)) return "OUTPUT " + name + " is not a plain file; give another name";
  for (const FileRead& read : reads) {
    if ((exists && SameFile(target, read.path)) || Resolved(read.path) == Resolved(output))
      return "OUTPUT " + name + " is " + read.role + "; give another name";
  }
  // A bare name such as out.ts has an empty parent path and means the current folder.
  const fs::path folder = fs::path(output).parent_path().empty() ? fs::path(".") : fs::path(output).parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "cannot write " + name + ": no such folder";
  return "";
}

OutputFile::~OutputFile() {
  if (!file.TemporaryPath().empty()) gTemporary[0] = '\0';
}

bool OutputFile::Create(const std::string& outputPath, std::string* error) {
  output = outputPath;
  // The temporary's name is the output's and at most 32 bytes more.
  if (output.size() + 32 >= sizeof gTemporary) {
    *error = "the path of " + Quoted(output) + " is too long";
    return false;
  }
  if (const int failure = file.Create(output)) {
    *error = "cannot write " + Quoted(output) + ": " + std::strerror(failure);
    return false;
  }
  const std::string& temporary = file.TemporaryPath();
  // The longest path let through has 4063 bytes; 32 more and the ending NUL fill the 4096 exactly.
  // The name is in place before the handlers are installed.
  std::memcpy(gTemporary, temporary.c_str(), temporary.size() + 1);
  std::signal(SIGINT, RemoveTemporaryAndExit);
  std::signal(SIGTERM, RemoveTemporaryAndExit);
  std::signal(SIGHUP, RemoveTemporaryAndExit);
  writePath = "/proc/self/fd/" + std::to_string(file.Descriptor());
  if (access(writePath.c_str(), W_OK) != 0) writePath = temporary;  // no /proc
  return true;
}

bool OutputFile::Commit(std::string* error) {
  const int failure = file.Commit();
  // Cleared only after the commit, so a signal during it still finds the name.
  gTemporary[0] = '\0';
  if (failure) {
    *error = "cannot write " + Quoted(output) + ": " + std::strerror(failure);
    return false;
  }
  return true;
}
