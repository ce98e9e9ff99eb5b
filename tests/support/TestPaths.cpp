/*
 * Gives tests their folders, shell commands with a single status number, whole-file reads and
 * writes, and a working directory that is put back on scope exit.
 */
#include "tests/support/TestPaths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

fs::path SourceDir() { return VANTREL_SOURCE_DIR; }
fs::path BinaryDir() { return VANTREL_BINARY_DIR; }

fs::path ScratchDir(const std::string& name) {
  fs::path dir = BinaryDir() / "test-scratch" / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

int RunCommand(const std::string& command) {
  int status = std::system(command.c_str());
  if (status == -1) return -1;
  // A shell ended by a signal gives 128 plus its number, so signal 9 reads as 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileText(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ShellQuoted(const fs::path& path) {
  std::string quoted = "'";
  // A quote inside the path closes the quoted word, adds an escaped quote and opens it again: a'b
  // becomes 'a'\''b'.
  for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

ScopedWorkingDir::ScopedWorkingDir(const fs::path& dir) : previous(fs::current_path()) {
  fs::current_path(dir);
}
ScopedWorkingDir::~ScopedWorkingDir() {
  // The error code overload keeps a failed return from throwing out of the destructor.
  std::error_code ec;
  fs::current_path(previous, ec);
}
