#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/AudioStage.h"
#include "app/FrameStages.h"
#include "app/Pipeline.h"
#include "core/RecordingAnalyzer.h"
#include "decision/Borders.h"
#include "decision/CommercialIntervals.h"
#include "decision/ShotFrequency.h"
#include "decision/Thresholds.h"
#include "logo/LogoDecision.h"
#include "logo/LogoMatch.h"
#include "logo/ShotClassification.h"
#include "output/ShotLog.h"
#include "platform/MediaSource.h"
#include "shots/FrameSelfTest.h"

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
  // The pictures the media decoders put out since `before`, and their seeks.
  void NoteDecoding(const char* stage, const MediaDecodeCounts& before) const {
    const MediaDecodeCounts now = MediaDecodeTotals();
    if (enabled)
      std::fprintf(stderr, "%s-pictures-decoded %lld\n%s-seeks %lld\n", stage,
                   static_cast<long long>(now.pictures - before.pictures), stage,
                   static_cast<long long>(now.seeks - before.seeks));
  }
  // Per worker of the shot pass: the seconds in its items, and those it waited at the end
  // for the others and the cut decision (a worker that ended early left its cores idle).
  void NotePass(const PassTimes& t) const {
    if (!enabled) return;
    for (size_t w = 0; w < t.workers.size(); ++w) {
      const PassWorkerTimes& p = t.workers[w];
      std::fprintf(stderr, "shots-worker %zu busy %.3f s idle-at-end %.3f s items %d takeovers %d\n", w, p.busy,
                   t.ended - p.ended, p.items, p.takeovers);
    }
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
  a.NoteSourceClock();  // for the outputs, which may be written once the source is closed
  // The audio is measured beside the frame stages, from the start: while the workers open,
  // their cores are free.
  AudioStage audio(a);
  RunFrameSelfTest(a);
  clock.Lap("self-test");
  // Worker threads decode the frame stages side by side; with one worker they read the
  // analyzer's own source.
  std::unique_ptr<FrameStages> frames = FrameStages::Open(a);
  clock.Note("workers", frames->WorkerThreads());
  if (frames->WorkerThreads() > 1) clock.Note("decoder-threads", frames->DecoderThreads());
  if (frames->WorkersWithFewerThreads() > 0) clock.Note("workers-with-one-thread-less", frames->WorkersWithFewerThreads());
  clock.Lap("open-workers");
  Announce("detecting shots and blackframes...\n");
  stage("detecting shots");
  const MediaDecodeCounts beforeShots = MediaDecodeTotals();
  frames->DetectShotsAndBlackFrames();
  clock.NoteDecoding("shots", beforeShots);
  clock.NotePass(frames->ShotPassTimes());
  audio.Announce();
  clock.Lap("shots");
  Announce("analyzing shot frequency...\n");
  AnalyzeShotFrequency(a);
  clock.Lap("shot-frequency");
  // Logo matching and the border stage read the same frame of each shot, its middle one: one
  // pass decodes it for both. With the logo stages it runs under logo matching and measures
  // the borders as well, which the border stage then takes. Without them it runs under the
  // border stage and decodes only the middle frames the shot pass did not see, since that
  // pass then measures the borders of every frame on its way.
  auto extractBorders = [&] { ExtractBordersFrom(a, [&](size_t k) { return frames->Borders(k); }); };
  if (s.analyzelogo) {
    Announce("extracting logo mask...\n");
    stage("logo mask");
    frames->ExtractLogoMask();
    clock.Lap("logo-mask");
    Announce("matching logo...\n");
    stage("matching logo");
    const MediaDecodeCounts beforeMatch = MediaDecodeTotals();
    frames->MeasureMiddleFrames(true, [&] { MatchLogoFrom(a, [&](int i) { return frames->Logo(i); }); });
    clock.NoteDecoding("logo-match", beforeMatch);
    clock.Lap("logo-match");
    Announce("extracting of borders...\n");
    stage("borders");
    extractBorders();
  } else {
    Announce("extracting of borders...\n");
    stage("borders");
    frames->MeasureMiddleFrames(false, extractBorders);
  }
  clock.Note("middle-frames-decoded", frames->MiddleFrames().decoded);
  clock.Note("middle-frames-kept", frames->MiddleFrames().kept);
  clock.Note("middle-frames-spilled", frames->MiddleFrames().spilled);
  frames.reset();  // the workers' decoders are not needed any more
  clock.Lap("borders");
  audio.Finish();  // the decision is the first to read the levels
  clock.Lap("audio-wait");
  Announce("calculating thresholds...\n");
  ComputeThresholds(a);
  if (s.analyzelogo) a.logoPresent = DecideLogoPresence(a);
  if (s.debugoutput) {
    Announce("writing logs...\n");
    WriteShotLog(a);
  }
  ClassifyShots(a);
  FindCommercialIntervals(a);
  clock.Lap("decision");
}
