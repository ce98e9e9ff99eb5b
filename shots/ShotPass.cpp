#include "shots/ShotPass.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"
#include "platform/StoodInFrames.h"
#include "shots/BlockHistograms.h"
#include "core/FrameUtils.h"

namespace {

// Mean detector value per pixel of a shot. A shot without pixels (an empty source) has no
// motion rather than 0 / 0.
void CloseShot(ShotRecord& shot, int32_t end, int64_t sum, int width, int height, bool quarter) {
  shot.length = end - shot.position;
  const int64_t pixels = int64_t(shot.length) * width * height;
  shot.motion = pixels > 0 ? double(sum) / double(pixels) : 0.0;
  if (quarter) shot.motion *= 0.25;
}

}  // namespace

void DetectShotsAndBlackFrames(RecordingAnalyzer& analyzer) {
  tzIVideoSource& source = analyzer.Source();
  const int width = std::max(0, source.GetWidth());
  const int height = std::max(0, source.GetHeight());
  const int32_t frameCount = std::max(0, source.GetFrameCount());
  const int colorType = source.GetColorType();
  const bool quarter = analyzer.settings.quaterframesd;

  // Buffers for the whole pass; the loop allocates nothing.
  std::unique_ptr<uint8_t[]> frameBuffer = std::make_unique<uint8_t[]>(FrameBufferBytes(colorType, width, height));
  uint8_t* frame = frameBuffer.get();
  std::vector<uint8_t> plane(size_t(width) * height);
  std::vector<uint8_t> quarterPlane(quarter ? size_t(width >> 1) * (height >> 1) : 0);
  // Planar frames start with their luma plane, which the analysis can read in place.
  const bool lumaInFrame = FrameStartsWithLuma(colorType);

  const int detectorWidth = quarter ? width >> 1 : width;
  const int detectorHeight = quarter ? height >> 1 : height;
  BlockHistograms detector(detectorWidth, detectorHeight);
  detector.Init();

  analyzer.cutFrames.clear();
  analyzer.shots.clear();
  analyzer.blackFrames.clear();
  analyzer.blackFrames.push_back(1);

  // Frame 1 is read and not analysed: the loop's index k analyses video frame k + 1.
  if (source.ReadFrame(frame, 1) != 0) NoteStoodInFrame("", 1, frameCount);
  analyzer.shots.emplace_back();
  analyzer.shots.back().position = 0;
  int64_t sum = 0;
  analyzer.progress.Reset(frameCount - 1);

  for (int32_t k = 1; k < frameCount; ++k) {
    // At the end of the stream (the last iteration) or after a failed read the buffer keeps
    // the previous frame, which is then analysed again; a failed read is reported at the end
    // of the run.
    if (source.ReadNextFrame(frame) != 0) NoteStoodInFrame("", k + 1, frameCount);
    const uint8_t* luma;
    if (quarter) {
      const uint8_t* full = frame;
      if (!lumaInFrame) {
        ExtractLuma(analyzer, plane.data(), frame, width, height);
        full = plane.data();
      }
      DownsampleLuma(width, height, full, quarterPlane.data());
      luma = quarterPlane.data();
    } else if (lumaInFrame) {
      luma = frame;
    } else {
      ExtractLuma(analyzer, plane.data(), frame, width, height);
      luma = plane.data();
    }

    const int32_t w = detector.Process(luma, detectorWidth);
    if (w < 0) {
      // Index k analyses video frame k + 1: the new picture, and so the new shot, begins
      // there.
      analyzer.cutFrames.push_back(k + 1);
      CloseShot(analyzer.shots.back(), k + 1, sum, width, height, quarter);
      analyzer.shots.emplace_back();
      analyzer.shots.back().position = k + 1;
      sum = -int64_t(w);  // the strength of the cut belongs to the shot it opens
    } else {
      sum += w;
    }
    if (IsBlackFrame(analyzer, luma)) analyzer.blackFrames.push_back(k);
    analyzer.progress.Update(k);
  }

  CloseShot(analyzer.shots.back(), frameCount, sum, width, height, quarter);

  if (analyzer.settings.debugoutput) {
    WriteIndexList("shots", analyzer.cutFrames);
    WriteIndexList("blackframes", analyzer.blackFrames);
  }

  detector.Release();
}
