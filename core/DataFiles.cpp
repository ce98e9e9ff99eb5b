/*
 * Builds the ordered list of data folders and searches it for a file. DataFolders joins the
 * working folder, one user folder and the installation's folder, which it derives from the path of
 * the running program; FindDataFolder then takes the first match, so earlier folders override
 * later ones.
 */
#include "core/DataFiles.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Linux keeps a link to the running executable here; if it can't be read, the empty result makes
// DataFolders leave out the installation's folder.
std::string RunningProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

}  // namespace

std::string InstalledDataFolder(const std::string& executable) {
  // For "/usr/bin/vantrel" this is "/usr/bin", whose parent leads to "/usr/share/vantrel/".
  const std::filesystem::path bin = std::filesystem::path(executable).parent_path();
  if (bin.empty()) return "";
  return WithSlash((bin.parent_path() / "share" / "vantrel").string());
}

std::vector<std::string> DataFolders() {
  std::vector<std::string> folders = {"./"};
  // An empty or relative XDG_DATA_HOME is to be ignored, as the XDG base directory rules say.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && dataHome[0] == '/') {
    folders.push_back(WithSlash(std::string(dataHome) + "/vantrel"));
  } else if (home && home[0] == '/') {
    folders.push_back(WithSlash(std::string(home) + "/.local/share/vantrel"));
  }
  const std::string installed = InstalledDataFolder(RunningProgram());
  if (!installed.empty()) folders.push_back(installed);
  return folders;
}

std::string FindDataFolder(const std::vector<std::string>& folders, const std::string& name) {
  for (const std::string& folder : folders) {
    std::error_code error;
    // Plain joining works because DataFolders ends each folder with a slash.
    if (std::filesystem::exists(folder + name, error)) return folder;
  }
  return "";
}

std::string JoinFolders(const std::vector<std::string>& folders) {
  std::string line;
  for (const std::string& folder : folders) {
    if (!line.empty()) line += ", ";
    line += folder;
  }
  return line;
}
