#include "tools/vantrel-cut/ResultChoice.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "core/OutputFiles.h"
#include "tools/common/MessageText.h"

namespace fs = std::filesystem;

namespace {

// The first `limit` bytes of a file ("" when it cannot be read).
std::string ReadStart(const fs::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string text(limit, '\0');
  in.read(text.data(), std::streamsize(limit));
  text.resize(size_t(in.gcount()));
  return text;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path a generated source script opens: the string of its DirectShowSource(...) or
// FFMpegSource(...), in the plain or the triple-quoted form; "" when it holds neither.
std::string OpenedPath(const std::string& script) {
  for (const char* call : {"DirectShowSource(", "FFMpegSource("}) {
    size_t at = script.find(call);
    if (at == std::string::npos) continue;
    at += std::strlen(call);
    const char* quote = script.compare(at, 3, "\"\"\"") == 0 ? "\"\"\"" : "\"";
    if (script.compare(at, std::strlen(quote), quote) != 0) return "";
    at += std::strlen(quote);
    const size_t end = script.find(quote, at);
    return end == std::string::npos ? "" : script.substr(at, end - at);
  }
  return "";
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Only a plain file is read here: a pipe would block.
bool IsPlainFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::string ChooseResultFile(const std::string& input, const std::string& outputFolder, std::string* why) {
  const fs::path recording(input);
  const fs::path folder = recording.parent_path();  // "" for the working folder
  const fs::path here = folder.empty() ? fs::path(".") : folder;
  const std::string own = ResultName(input) + ".result.txt";

  std::vector<fs::path> found;
  for (const fs::path& place : {folder, fs::path(outputFolder)}) {
    const fs::path candidate = place / own;
    if (IsFile(candidate) && (found.empty() || !SameFile(found[0], candidate))) found.push_back(candidate);
  }
  if (found.size() == 2 && (!IsPlainFile(found[0]) || !IsPlainFile(found[1]) || ReadWhole(found[0]) != ReadWhole(found[1]))) {
    *why = Quoted(found[0].string()) + " and " + Quoted(found[1].string()) + " differ; name the breaks of " +
           Quoted(input) + " with --result";
    return "";
  }
  if (!found.empty()) return found[0].string();

  const fs::path shared = folder / "result.txt";
  const std::string advice = "; run vantrel on it, or name its breaks with --result or --edl";
  if (!IsFile(shared)) {
    *why = "no list of breaks for " + Quoted(input) + ": neither " + Quoted((folder / own).string()) + " nor " +
           Quoted(shared.string()) + " is there" + advice;
    return "";
  }
  const fs::path script = folder / "source.avs";
  const std::string opened = IsPlainFile(script) ? OpenedPath(ReadStart(script, 64 * 1024)) : "";
  bool ours = false;
  if (!opened.empty()) {
    const fs::path path(opened);
    ours = path.is_absolute() ? SameFile(path, recording)
                              : SameFile(here / path, recording) || SameFile(here / path.filename(), recording);
  }
  if (!ours) {
    *why = Quoted(shared.string()) + " is not known to be the breaks of " + Quoted(input) + " (" +
           (opened.empty() ? "no source.avs beside it names a recording" : "source.avs beside it opens another recording") +
           ") and no " + Quoted((folder / own).string()) + " is there" + advice;
    return "";
  }
  // The detector writes source.avs before result.txt: a result.txt older than the script is
  // from a run on another recording, after which a run on this one did not finish.
  std::error_code error, scriptError;
  const auto resultTime = fs::last_write_time(shared, error);
  const auto scriptTime = fs::last_write_time(script, scriptError);
  if (error || scriptError || resultTime < scriptTime) {
    *why = Quoted(shared.string()) + " is older than the source.avs written for " + Quoted(input) +
           ", so it is another run's" + advice;
    return "";
  }
  return shared.string();
}
