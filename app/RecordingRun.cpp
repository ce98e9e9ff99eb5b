#include "app/RecordingRun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/DataFiles.h"
#include "app/ExitStatus.h"
#include "app/Pipeline.h"
#include "core/RecordingAnalyzer.h"
#include "app/SourceScript.h"
#include "app/UnreadFrames.h"
#include "output/ResultFile.h"
#include "core/OutputFiles.h"
#include "output/ResultScripts.h"
#include "output/Sidecars.h"
#include "output/Timeline.h"
#include "platform/StoodInFrames.h"

namespace fs = std::filesystem;

namespace {

// The name the sidecars are written under in the private folder; published as <name>.<ext>.
constexpr const char* kSidecarBase = "recording";

constexpr const char* kWorkPrefix = "vantrel-";

// Removes the private folders that runs killed before they could remove their own (SIGKILL,
// a timeout of the DVR's job runner) left in `base`: a folder of this user named as
// WorkFolder names them, at least a minute old (so never one that a run has just made and
// not yet locked), whose lock no live run holds.
void RemoveAbandonedWorkFolders(const std::string& base) {
  std::error_code error;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator entry(base, error), end; !error && entry != end; entry.increment(error)) {
    const std::string file = entry->path().filename().string();
    if (file.size() != std::strlen(kWorkPrefix) + 6 || file.rfind(kWorkPrefix, 0) != 0) continue;
    const int fd = open(entry->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info = {};
    std::error_code timeError;
    const auto modified = fs::last_write_time(entry->path(), timeError);
    if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && !timeError && now - modified > std::chrono::minutes(1) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      fs::remove_all(entry->path(), ignored);
    }
    close(fd);
  }
}

// A private folder below $TMPDIR, removed with everything in it when the object goes. It is
// locked while the run lives, so that a later run can tell it from one a killed run left.
class WorkFolder {
 public:
  WorkFolder() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    RemoveAbandonedWorkFolders(base);
    std::string pattern = base + "/" + kWorkPrefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) {
      error = std::strerror(errno);
      return;
    }
    path = pattern;
    lock = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock >= 0) flock(lock, LOCK_EX | LOCK_NB);
  }
  ~WorkFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
    if (lock >= 0) close(lock);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  std::string path;
  std::string error;

 private:
  int lock = -1;
};

// The working folder for the object's lifetime.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder) {
    std::error_code error;
    previous = fs::current_path(error);
    if (!error) fs::current_path(folder, error);
    entered = !error;
  }
  ~WorkingFolder() {
    std::error_code ignored;
    if (entered) fs::current_path(previous, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  bool entered = false;

 private:
  fs::path previous;
};

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Writable(const std::string& folder) { return access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0; }

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// A result script with its first line, the Import of the script the run opened, replaced by
// `head` (the source lines themselves, or an Import of a kept script).
std::string Rehead(const std::string& script, const std::string& head) {
  const size_t end = script.find('\n');
  if (script.rfind("Import(", 0) != 0 || end == std::string::npos) return script;
  return head + script.substr(end + 1);
}

// What the published scripts start with in place of their Import line.
struct ScriptHead {
  bool replace = false;  // false: the Import line stays (the input is itself a script)
  std::string text;
};

// Where a file of the private folder is published.
std::string PublishedName(const std::string& base, const std::string& folder, const std::string& name,
                          const std::string& timelinePath) {
  if (base.rfind(std::string(kSidecarBase) + ".", 0) == 0) return folder + name + base.substr(std::strlen(kSidecarBase));
  if (base == "timeline.png" && !timelinePath.empty()) return timelinePath;
  return folder + name + "." + base;
}

// Publishes every file of the private folder into `folder` under `name`. A result the run
// meant to write but did not (`expected`, private names) leaves no older file of its
// published name behind, so that it is not taken for this run's.
bool PublishAll(const std::string& work, const std::string& folder, const std::string& name, const ScriptHead& head,
                bool keepSource, const std::string& timelinePath, const std::vector<std::string>& expected) {
  bool all = true;
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(work, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  for (const fs::path& file : files) {
    const std::string base = file.filename().string();
    std::string content = ReadWhole(file);
    if (base == "source.avs" && !keepSource) continue;
    if (head.replace && (base == "Result.avs" || base == "Commercial.avs" || base == "DebugScript.avs")) {
      content = Rehead(content, head.text);
    }
    all &= WriteFileAtomically(PublishedName(base, folder, name, timelinePath), content);
  }
  for (const std::string& base : expected) {
    if (fs::exists(fs::path(work) / base, error)) continue;
    RemoveStaleResult(PublishedName(base, folder, name, timelinePath));
    all = false;
  }
  return all;
}

}  // namespace

bool BetterInWorkingFolder(const std::string& input) {
  const fs::path path(input);
  std::string extension = path.extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".avs") return false;  // opened as it is; nothing is written before the results
  std::error_code error;
  if (!fs::exists(input, error)) return false;  // the missing input is reported as such
  return !Writable(InputDirectoryOf(input)) && Writable(".");
}

bool InputReadable(const std::string& input) {
  std::error_code error;
  const fs::file_status status = fs::status(input, error);
  const char* why = nullptr;
  if (error || !fs::exists(status)) why = std::strerror(ENOENT);
  else if (fs::is_directory(status)) why = "it is a directory, not a recording";
  else if (access(input.c_str(), R_OK) != 0) why = std::strerror(errno);
  if (!why) return true;
  std::fprintf(stderr, "vantrel: cannot open \"%s\": %s\n", PathForMessage(input).c_str(), why);
  return false;
}

std::string OutputFolderFor(const std::string& requested, const std::string& input, std::string* why) {
  if (!requested.empty()) {
    std::error_code error;
    if (!fs::is_directory(requested, error)) return *why = "the output folder does not exist", "";
    if (!Writable(requested)) return *why = "the output folder cannot be written", "";
    return WithSlash(requested);
  }
  const std::string beside = InputDirectoryOf(input);
  if (Writable(beside)) return beside.empty() ? "./" : beside;
  if (Writable(".")) return "./";
  return *why = "neither the recording's folder nor the working folder can be written", "";
}

RecordingOutcome RunRecording(const CommandLine& line, const std::string& input) {
  if (!InputReadable(input)) return {kExitInputFailed, false};
  std::string why;
  const std::string chosen = OutputFolderFor(line.outputDir, input, &why);
  if (chosen.empty()) {
    std::fprintf(stderr, "vantrel: no output folder for \"%s\": %s\n", PathForMessage(input).c_str(), why.c_str());
    return {kExitInputFailed, false};
  }
  // Every path is made absolute before the run moves into its private folder.
  const std::string folder = WithSlash(fs::absolute(chosen).lexically_normal().string());
  const fs::path recording = fs::absolute(input).lexically_normal();
  const std::string name = line.outputName.empty() ? ResultName(recording.string()) : line.outputName;
  const std::string timelinePath = line.timeline.empty() ? "" : fs::absolute(line.timeline).string();

  auto analyzer = std::make_unique<RecordingAnalyzer>();
  RecordingAnalyzer& a = *analyzer;
  if (line.quiet) a.progress.statusLine = ProgressBar::StatusLine::Never;
  if (line.progress) a.progress.statusLine = ProgressBar::StatusLine::Always;
  const std::vector<std::string> folders =
      line.classifierDir.empty() ? DataFolders() : std::vector<std::string>{WithSlash(line.classifierDir)};
  if (!a.LoadClassifiers(folders)) return {kExitClassifierFailed, false};
  if (!line.settingsFile.empty()) {
    if (!InputReadable(line.settingsFile)) return {kExitInputFailed, false};
    ReadSettings(a.settings, line.settingsFile.c_str());
  } else {
    ReadSettings(a.settings);
  }
  if (line.threads >= 0) a.settings.threads = line.threads;
  a.settings.writeEdl |= line.edl;
  a.settings.writeChapters |= line.chapters;
  a.settings.writeFrameList |= line.frameList;

  WorkFolder work;
  if (work.path.empty()) {
    std::fprintf(stderr, "vantrel: cannot make a private folder for the run: %s\n", work.error.c_str());
    return {kExitInputFailed, false};
  }
  WorkingFolder inside(work.path);
  if (!inside.entered) {
    std::fprintf(stderr, "vantrel: cannot enter the private folder %s\n", work.path.c_str());
    return {kExitInputFailed, false};
  }
  const std::string here;  // the source script goes into the private folder
  ForgetStoodInFrames();     // what an earlier recording of this call could not decode
  const int opened = OpenSource(recording.string(), a, &here, &input);
  if (opened == kSourceScriptRefused) return {kExitWouldReplaceInput, false};
  if (opened != 0) return {kExitInputFailed, false};
  a.inputDirectory.clear();  // results into the private folder, published below

  ScriptHead head;
  if (a.sourceKind != Script) {
    head.replace = true;
    head.text = line.keepSourceScript ? "Import(" + AvsStringLiteral(folder + name + ".source.avs") + ")\n"
                                      : ReadWhole("source.avs");
  }

  const std::string sidecarInput = std::string(kSidecarBase) + recording.extension().string();
  std::vector<std::string> expected = {"result.txt"};
  for (const std::string& path : SidecarPaths(a, sidecarInput)) expected.push_back(path);
  for (const std::string& path : ScriptPaths(a)) expected.push_back(path);
  const bool timeline = !timelinePath.empty() || a.settings.writeTimeline;
  if (timeline) expected.push_back("timeline.png");
  // An output that would replace a file the run reads (--timeline naming the recording, a
  // script that imports <name>.Result.avs) is refused before the analysis, not after it.
  std::vector<std::string> targets;
  for (const std::string& base : expected) targets.push_back(PublishedName(base, folder, name, timelinePath));
  if (line.keepSourceScript && head.replace) targets.push_back(PublishedName("source.avs", folder, name, ""));
  for (const std::string& path : targets) {
    const std::string replaced = ReplacedInput(path);
    if (replaced.empty()) continue;
    std::fprintf(stderr, "vantrel: will not analyse \"%s\": writing \"%s\" would replace the input \"%s\"\n",
                 PathForMessage(input).c_str(), PathForMessage(path).c_str(), PathForMessage(replaced).c_str());
    return {kExitWouldReplaceInput, false};
  }

  RunPipeline(a);
  if (!ReportUnreadFrames(input)) return {kExitInputFailed, false};
  // The outputs only write what the stages left in the analyzer.
  a.video.Close();
  bool written = WriteResult(a);
  written &= WriteSidecars(a, sidecarInput);
  if (timeline) written &= WriteTimeline(a, "timeline.png", recording.filename().string());
  written &= WriteScripts(a);
  const bool published = PublishAll(work.path, folder, name, head, line.keepSourceScript, timelinePath, expected) && written;
  if (line.keepSourceScript && head.replace) {
    std::fprintf(stderr, "vantrel: source script kept as %s%s.source.avs\n", folder.c_str(), name.c_str());
  }
  if (published) std::printf("result script has been written\n");
  return {published ? kExitOk : kExitResultsNotWritten, !a.commercialIntervals.empty()};
}

bool WriteNamedCopies(const std::string& input, const std::string& folder, const std::string& scriptPath) {
  const std::string name = ResultName(input);
  bool all = WriteFileAtomically(folder + name + ".result.txt", ReadWhole(folder + "result.txt"));
  const std::string result = ReadWhole(folder + "Result.avs");
  if (!result.empty()) {
    const bool generated = fs::path(scriptPath).filename() == "source.avs" && scriptPath != input;
    all &= WriteFileAtomically(folder + name + ".Result.avs", generated ? Rehead(result, ReadWhole(scriptPath)) : result);
  }
  return all;
}
