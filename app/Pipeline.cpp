#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/AudioStage.h"
#include "app/ParallelStages.h"
#include "app/RecordingAnalyzer.h"
#include "decision/Borders.h"
#include "decision/ShotFrequency.h"
#include "decision/Thresholds.h"
#include "logo/LogoDecision.h"
#include "logo/LogoMask.h"
#include "logo/LogoMatch.h"
#include "logo/ShotClassification.h"
#include "output/ShotLog.h"
#include "shots/FrameSelfTest.h"
#include "shots/ShotPass.h"

namespace {

void Announce(const char* message) {
  std::fputs(message, stdout);
  std::fflush(stdout);
}

// With VANTREL_STAGE_TIMES set, each stage's wall time goes to standard error, which keeps
// standard output as it is.
class StageClock {
 public:
  StageClock() : enabled(std::getenv("VANTREL_STAGE_TIMES") != nullptr), start(Now()) {}
  void Note(const char* what, int value) const {
    if (enabled) std::fprintf(stderr, "%s %d\n", what, value);
  }
  void Lap(const char* stage) {
    const double now = Now();
    if (enabled) std::fprintf(stderr, "stage %-16s %8.3f s\n", stage, now - start);
    start = now;
  }

 private:
  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  bool enabled;
  double start;
};

}  // namespace

void RunPipeline(RecordingAnalyzer& a) {
  const Settings& s = a.settings;
  StageClock clock;
  // The stages that draw a bar, numbered for the status line.
  const int barStages = s.analyzelogo ? 4 : 2;
  int barStage = 0;
  auto stage = [&](const char* name) { a.progress.BeginStage(name, ++barStage, barStages); };
  if (s.debugoutput) Announce("debug output on!\n");
  RunFrameSelfTest(a);
  clock.Lap("self-test");
  // Worker threads decode the frame stages side by side unless one thread is asked for.
  std::unique_ptr<ParallelStages> parallel = ParallelStages::Open(a);
  clock.Note("workers", parallel ? parallel->WorkerThreads() : 1);
  if (parallel) clock.Note("decoder-threads", parallel->DecoderThreads());
  clock.Lap("open-workers");
  Announce("detecting shots and blackframes...\n");
  stage("detecting shots");
  AudioStage audio(a);  // measures the audio beside the shot pass
  if (parallel) parallel->DetectShotsAndBlackFrames();
  else DetectShotsAndBlackFrames(a);
  audio.Finish();
  clock.Lap("shots");
  Announce("analyzing shot frequency...\n");
  AnalyzeShotFrequency(a);
  clock.Lap("shot-frequency");
  if (s.analyzelogo) {
    Announce("extracting logo mask...\n");
    stage("logo mask");
    if (parallel) parallel->ExtractLogoMask();
    else ExtractLogoMask(a);
    clock.Lap("logo-mask");
    Announce("matching logo...\n");
    stage("matching logo");
    if (parallel) parallel->MatchLogo();
    else MatchLogo(a);
    clock.Lap("logo-match");
  }
  Announce("extracting of borders...\n");
  stage("borders");
  if (parallel) parallel->ExtractBorders();
  else ExtractBorders(a);
  parallel.reset();  // the workers' decoders are not needed any more
  clock.Lap("borders");
  Announce("calculating thresholds...\n");
  ComputeThresholds(a);
  if (s.analyzelogo) a.logoPresent = DecideLogoPresence(a);
  if (s.debugoutput) {
    Announce("writing logs...\n");
    WriteShotLog(a);
  }
  ClassifyShots(a);
  clock.Lap("decision");
}
