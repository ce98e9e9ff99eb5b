#pragma once
// Running the tools and the FFmpeg command-line tools from a test.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestPaths.h"

struct ToolResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `command` in `dir` with its output captured.
inline ToolResult RunIn(const std::filesystem::path& dir, const std::string& command) {
  ToolResult r;
  const std::filesystem::path out = dir / ".stdout", err = dir / ".stderr";
  r.status = RunCommand("cd '" + dir.string() + "' && " + command + " > '" + out.string() + "' 2> '" + err.string() + "'");
  r.out = ReadFileText(out);
  r.err = ReadFileText(err);
  std::error_code ec;
  std::filesystem::remove(out, ec);
  std::filesystem::remove(err, ec);
  return r;
}

inline std::string ToolPath(const char* name) { return (BinaryDir() / "tools" / name).string(); }

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The names in `dir`, sorted.
inline std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
