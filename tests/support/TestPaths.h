#pragma once
#include <filesystem>
#include <string>

// Where tests find the source tree and scratch space.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();
// A fresh, empty folder for one test, below the build tree.
std::filesystem::path ScratchDir(const std::string& name);
// Runs a shell command; returns its exit status.
int RunCommand(const std::string& command);
// The whole content of a file ("" when it cannot be read).
std::string ReadFileText(const std::filesystem::path& path);
// Replaces a file's content with `bytes`.
void WriteFileText(const std::filesystem::path& path, const std::string& bytes);
// A path as one word of a shell command line.
std::string ShellQuoted(const std::filesystem::path& path);
// Replaces the current working directory for the lifetime of the object.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::filesystem::path& dir);
  ~ScopedWorkingDir();
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

 private:
  std::filesystem::path previous;
};
