/*
 * Dumps the values stored for each shot as one text block per shot, numbered from 0 and separated
 * by blank lines. It computes nothing, so the log shows the shots as they stand at the call; a
 * file that cannot be created is skipped silently.
 */
#include "output/ShotLog.h"

#include <cstdio>

#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"

void WriteShotLog(RecordingAnalyzer& analyzer) {
  if (!analyzer.settings.debugoutput) return;
  FilePtr file = CreateTextFile("./extshots");
  if (!file) return;
  for (size_t i = 0; i < analyzer.shots.size(); ++i) {
    const ShotRecord& s = analyzer.shots[i];
    const BorderInfo& b = s.borders;
    // The arguments must keep the order of the format string.
    std::fprintf(file.get(),
                 "shot number: %d; shot position: %d; shot length: %d;\nborders: %d, %d, %d, %d;\n"
                 "borders confidence: %d, %d, %d, %d;\nborder class: %d; border match: %d;\n"
                 "alpha logo match: %f; edge logo match: %f;\nshot frequency: %f; motion: %f\n\n",
                 int(i), s.position, s.length, b.top, b.bottom, b.left, b.right, b.topConfidence, b.bottomConfidence,
                 b.leftConfidence, b.rightConfidence, s.borderClass, s.borderMatch, DebugValue(s.alphaLogoMatch),
                 DebugValue(s.edgeLogoMatch), DebugValue(s.shotFrequency), DebugValue(s.motion));
  }
}
