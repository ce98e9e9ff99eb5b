#include <cstdio>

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

static void Announce(const char* message) {
  std::fputs(message, stdout);
  std::fflush(stdout);
}

void RunPipeline(RecordingAnalyzer& a) {
  const Settings& s = a.settings;
  if (s.debugoutput) Announce("debug output on!\n");
  RunFrameSelfTest(a);
  Announce("detecting shots and blackframes...\n");
  DetectShotsAndBlackFrames(a);
  Announce("analyzing shot frequency...\n");
  AnalyzeShotFrequency(a);
  if (s.analyzelogo) {
    Announce("extracting logo mask...\n");
    ExtractLogoMask(a);
    Announce("matching logo...\n");
    MatchLogo(a);
  }
  Announce("extracting of borders...\n");
  ExtractBorders(a);
  Announce("calculating thresholds...\n");
  ComputeThresholds(a);
  if (s.analyzelogo) a.logoPresent = DecideLogoPresence(a);
  if (s.debugoutput) {
    Announce("writing logs...\n");
    WriteShotLog(a);
  }
  ClassifyShots(a);
}
