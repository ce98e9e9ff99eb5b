#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "app/RecordingAnalyzer.h"
#include "app/RecordingRun.h"
#include "app/SourceScript.h"
#include "decision/CommercialIntervals.h"
#include "output/ResultScripts.h"
#include "output/Sidecars.h"
#include "output/Timeline.h"

namespace {

// `vantrel [input]`: the run as it has always been, with source.avs, result.txt and
// Result.avs beside the input, and copies of the results under the recording's own name.
int RunPlainCall(const std::string& input) {
  // The analyzer lives until the process ends.
  auto analyzer = std::make_unique<RecordingAnalyzer>();
  if (!analyzer->LoadClassifiers()) return kExitClassifierFailed;
  ReadSettings(analyzer->settings);

  if (!InputReadable(input)) return kExitInputFailed;
  if (OpenSource(input, *analyzer) != 0) return kExitInputFailed;

  RunPipeline(*analyzer);
  WriteResult(*analyzer);
  WriteSidecars(*analyzer, input);  // needs the open source's frame count and rate
  analyzer->video.Close();
  WriteScripts(*analyzer);
  if (input != "./source.avs") WriteNamedCopies(input, analyzer->inputDirectory, analyzer->scriptPath);
  if (analyzer->settings.writeTimeline) {
    const std::filesystem::path path(input);
    WriteTimeline(*analyzer, analyzer->inputDirectory + path.stem().string() + ".timeline.png", path.filename().string());
  }
  std::printf("result script has been written\n");
  return kExitOk;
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
  if (line.help || line.version) {
    if (line.help) std::fputs(UsageText().c_str(), stdout);
    else std::printf("%s\n", kVersionText);
    return kExitOk;
  }
  // An empty argument is no argument, as it always was.
  const std::string plainInput = line.inputs.empty() || line.inputs[0].empty() ? "./source.avs" : line.inputs[0];
  if (line.plainCall && !CanWriteBeside(plainInput)) {
    // The source script and the results cannot go beside the recording: the run goes on as
    // an option call into the working folder.
    std::fprintf(stderr, "vantrel: cannot write beside \"%s\"; the results go to the working folder\n",
                 plainInput.c_str());
    line.plainCall = false;
    line.outputDir.assign(1, '.');
  }
  if (line.quiet && !std::freopen("/dev/null", "w", stdout)) return kExitInputFailed;
  std::printf("Vantrel 0.2 alpha\n\n");
  if (line.plainCall) return RunPlainCall(plainInput);

  int status = kExitOk;
  for (const std::string& input : line.inputs) {
    RecordingOutcome outcome = RunRecording(line, input);
    if (line.exitFound && outcome.status == kExitOk && !outcome.breaksFound) outcome.status = kExitInputFailed;
    status = std::max(status, outcome.status);
  }
  return status;
}
