#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "app/Pipeline.h"
#include "core/RecordingAnalyzer.h"
#include "app/RecordingRun.h"
#include "app/SourceScript.h"
#include "app/UnreadFrames.h"
#include "core/OutputFiles.h"
#include "output/ResultFile.h"
#include "output/ResultScripts.h"
#include "output/Sidecars.h"
#include "output/Timeline.h"

namespace {

// Refuses the run before the analysis when one of its result files would replace a file it
// reads: the recording named "result.txt", a script input named "Result.avs", a script that
// imports one.
bool OutputsSpareTheInputs(const RecordingAnalyzer& a, const std::string& input) {
  std::vector<std::string> outputs = {a.inputDirectory + "result.txt"};
  for (std::string& path : SidecarPaths(a, input)) outputs.push_back(std::move(path));
  for (std::string& path : ScriptPaths(a)) outputs.push_back(std::move(path));
  for (const std::string& path : outputs) {
    const std::string replaced = ReplacedInput(path);
    if (replaced.empty()) continue;
    std::fprintf(stderr, "will not analyse: writing \"%s\" would replace the input \"%s\"\n",
                 PathForMessage(path).c_str(), PathForMessage(replaced).c_str());
    return false;
  }
  return true;
}

// `vantrel [input]`: source.avs, result.txt and Result.avs beside the input, as the program
// has always written them, and the results once more under the recording's own name.
int RunPlainCall(const std::string& input) {
  // The analyzer lives until the process ends.
  auto analyzer = std::make_unique<RecordingAnalyzer>();
  if (!analyzer->LoadClassifiers()) return kExitClassifierFailed;
  ReadSettings(analyzer->settings);

  if (input.size() >= PATH_MAX) {
    std::fprintf(stderr, "cannot open \"%s\": the path is %zu bytes long, more than the %d a path may have\n",
                 PathForMessage(input).c_str(), input.size(), PATH_MAX - 1);
    return kExitInputFailed;
  }
  // A missing input is said to be missing, before any source.avs is written for it.
  if (!InputReadable(input)) return kExitInputFailed;
  // Held until the process ends: a second run in this folder waits here, before it writes
  // source.avs, until this one has written its results.
  ResultFolderLock lock(InputDirectoryOf(input));
  // The input itself is checked before anything is written, what its script reads once it
  // is open.
  analyzer->inputDirectory = InputDirectoryOf(input);
  ProtectInput(input);
  if (!OutputsSpareTheInputs(*analyzer, input)) return kExitWouldReplaceInput;
  const int opened = OpenSource(input, *analyzer);
  if (opened == kSourceScriptRefused) return kExitWouldReplaceInput;
  if (opened != 0) return kExitInputFailed;
  if (!OutputsSpareTheInputs(*analyzer, input)) return kExitWouldReplaceInput;

  RunPipeline(*analyzer);
  if (!ReportUnreadFrames(input)) return kExitInputFailed;
  // The outputs only write what the stages left in the analyzer.
  analyzer->video.Close();
  bool written = WriteResult(*analyzer);
  written &= WriteSidecars(*analyzer, input);
  const std::filesystem::path recording(input);
  if (analyzer->settings.writeTimeline) {
    written &= WriteTimeline(*analyzer, analyzer->inputDirectory + ResultName(input) + ".timeline.png",
                             recording.filename().string());
  }
  written &= WriteScripts(*analyzer);
  if (written && input != "./source.avs") written &= WriteNamedCopies(input, analyzer->inputDirectory, analyzer->scriptPath);
  if (!written) {
    std::fprintf(stderr, "the results of this run were not all written (see above)\n");
    return kExitResultsNotWritten;
  }
  std::printf("result script has been written\n");
  return kExitOk;
}

// Before any run: two recordings of one call that would publish under the same names in one
// folder (x/show.ts and y/show.ts with one --output-dir), the second replacing the first's
// results. One recording given twice is no clash.
bool ResultNamesApart(const CommandLine& line) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> seen;  // published name, recording
  for (const std::string& input : line.inputs) {
    std::string why;
    const std::string folder = OutputFolderFor(line.outputDir, input, &why);
    if (folder.empty()) continue;  // its run says why
    std::error_code error;
    const std::string name = fs::weakly_canonical(fs::absolute(folder, error), error).string() + "/" +
                             (line.outputName.empty() ? ResultName(input) : line.outputName);
    for (const auto& [other, otherInput] : seen) {
      if (other != name || fs::equivalent(otherInput, input, error)) continue;
      std::fprintf(stderr, "vantrel: \"%s\" and \"%s\" would write the same result files (%s.result.txt, ...); "
                   "give them different output folders or names\n",
                   PathForMessage(otherInput).c_str(), PathForMessage(input).c_str(), PathForMessage(name).c_str());
      return false;
    }
    seen.emplace_back(name, input);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(argc, argv, &line, &error)) {
    std::fprintf(stderr, "vantrel: %s\n", error.c_str());
    return kExitUsage;
  }
  if (line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (line.version) {
    std::printf("%s\n", kVersionText);
    return kExitOk;
  }
  // An empty argument is no argument, as it always was.
  const std::string plainInput = line.inputs.empty() || line.inputs[0].empty() ? "./source.avs" : line.inputs[0];
  if (line.plainCall && BetterInWorkingFolder(plainInput)) {
    // The source script and the results cannot go beside the recording: the run goes on as
    // an option call into the working folder.
    std::fprintf(stderr, "vantrel: cannot write beside \"%s\"; the results go to the working folder\n",
                 PathForMessage(plainInput).c_str());
    line.plainCall = false;
    line.outputDir.assign(1, '.');
  }
  if (line.quiet && !std::freopen("/dev/null", "w", stdout)) return kExitInputFailed;
  std::printf("Vantrel 0.2 alpha\n\n");
  if (line.plainCall) return RunPlainCall(plainInput);

  if (!ResultNamesApart(line)) return kExitUsage;
  int status = kExitOk;
  for (const std::string& input : line.inputs) {
    RecordingOutcome outcome = RunRecording(line, input);
    if (line.exitFound && outcome.status == kExitOk && !outcome.breaksFound) outcome.status = kExitInputFailed;
    status = std::max(status, outcome.status);
  }
  return status;
}
