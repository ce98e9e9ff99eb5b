#include "tests/fuzz/FuzzInput.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>

const std::string& FuzzScratchFile(const char* name) {
  static std::map<std::string, std::string> paths;
  auto it = paths.find(name);
  if (it != paths.end()) return it->second;
  auto dir = std::filesystem::temp_directory_path() / ("vantrel-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return paths.emplace(name, (dir / name).string()).first->second;
}

bool WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}
