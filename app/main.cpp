#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "app/RecordingAnalyzer.h"
#include "app/SourceScript.h"
#include "decision/CommercialIntervals.h"
#include "output/OutputFiles.h"
#include "output/ResultScripts.h"
#include "output/Sidecars.h"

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

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("Vantrel 0.2 alpha\n\n");

  // The analyzer lives until the process ends.
  auto analyzer = std::make_unique<RecordingAnalyzer>();
  if (!analyzer->LoadClassifiers()) return kExitClassifierFailed;
  ReadSettings(analyzer->settings);

  const std::string input = argc > 1 ? argv[1] : "./source.avs";
  if (input.size() >= PATH_MAX) {
    std::fprintf(stderr, "cannot open \"%s\": the path is %zu bytes long, more than the %d a path may have\n",
                 PathForMessage(input).c_str(), input.size(), PATH_MAX - 1);
    return kExitInputFailed;
  }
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
  bool written = WriteResult(*analyzer);
  written &= WriteSidecars(*analyzer, input);  // needs the open source's frame count and rate
  analyzer->video.Close();
  written &= WriteScripts(*analyzer);
  if (!written) {
    std::fprintf(stderr, "the results of this run were not all written (see above)\n");
    return kExitResultsNotWritten;
  }
  std::printf("result script has been written\n");
  return kExitOk;
}
