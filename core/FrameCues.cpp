/*
 * Gathers the analyzer's black frames and audio into cues; without a positive scale it passes rate
 * 0, and MakeFrameCues keeps its default of 25.
 */
#include "core/FrameCues.h"

#include "core/RecordingAnalyzer.h"

FrameCues FrameCuesOf(RecordingAnalyzer& analyzer) {
  tzIVideoSource& source = analyzer.Source();
  const double fps = source.GetScale() > 0 ? double(source.GetRate()) / source.GetScale() : 0.0;
  return MakeFrameCues(analyzer.blackFrames, analyzer.frameSilent, analyzer.frameLoudness,
                       std::max(source.GetFrameCount(), 0), fps);
}
