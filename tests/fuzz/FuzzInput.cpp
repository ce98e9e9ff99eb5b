/*
 * Gives each process one temporary folder, named by its process id, that holds both the scratch
 * files and the working directory of the fuzz targets.
 */
#include "tests/fuzz/FuzzInput.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("vantrel-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

const std::string& FuzzScratchFile(const char* name) {
  // Map entries stay in place when others are inserted, so references returned earlier remain
  // valid.
  static std::map<std::string, std::string> paths;
  auto it = paths.find(name);
  if (it != paths.end()) return it->second;
  return paths.emplace(name, (ScratchDir() / name).string()).first->second;
}

bool WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  // The file is closed even after a short write, and a failed close also gives false.
  return std::fclose(f) == 0 && ok;
}

void EnterFuzzWorkingDir() {
  static const bool entered = [] {
    auto dir = ScratchDir() / "cwd";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return true;
  }();
  (void)entered;
}
