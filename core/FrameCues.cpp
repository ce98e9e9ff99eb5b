/*
 * Gathers an analyzed recording's per-frame cues from the lists the analyzer already holds.
 */
#include "core/FrameCues.h"

#include "core/RecordingAnalyzer.h"

FrameCues FrameCuesOf(RecordingAnalyzer& analyzer) {
  tzIVideoSource& source = analyzer.Source();
  const double fps = source.GetScale() > 0 ? double(source.GetRate()) / source.GetScale() : 0.0;
  const int32_t frameCount = std::max(source.GetFrameCount(), 0);
  FrameCues cues = MakeFrameCues(analyzer.blackFrames, analyzer.frameSilent, analyzer.frameLoudness, frameCount, fps);
  if (!analyzer.frameLooks.empty()) {
    cues.looks = analyzer.frameLooks;
    // Cuts the list or pads it with NaN looks to one entry per frame.
    cues.looks.resize(size_t(frameCount));
  }
  return cues;
}
