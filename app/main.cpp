#include <cstdio>
#include <memory>

#include "app/ExitStatus.h"
#include "app/RecordingAnalyzer.h"
#include "app/SourceScript.h"
#include "decision/CommercialIntervals.h"
#include "output/ResultScripts.h"
#include "output/Sidecars.h"

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("Vantrel 0.2 alpha\n\n");

  // The analyzer lives until the process ends.
  auto analyzer = std::make_unique<RecordingAnalyzer>();
  if (!analyzer->LoadClassifiers()) return kExitClassifierFailed;
  ReadSettings(analyzer->settings);

  const std::string input = argc > 1 ? argv[1] : "./source.avs";
  if (OpenSource(input, *analyzer) != 0) return kExitInputFailed;

  RunPipeline(*analyzer);
  WriteResult(*analyzer);
  WriteSidecars(*analyzer, input);  // needs the open source's frame count and rate
  analyzer->video.Close();
  WriteScripts(*analyzer);
  std::printf("result script has been written\n");
  return kExitOk;
}
