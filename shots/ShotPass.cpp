#include "shots/ShotPass.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "core/FrameReader.h"
#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"
#include "shots/BlockHistograms.h"
#include "core/FrameUtils.h"
#include "core/FrameWorkers.h"

namespace {

// Mean detector value per pixel of a shot. A shot without pixels (an empty source) has no
// motion rather than 0 / 0.
void CloseShot(ShotRecord& shot, int32_t end, int64_t sum, int width, int height, bool quarter) {
  shot.length = end - shot.position;
  const int64_t pixels = int64_t(shot.length) * width * height;
  shot.motion = pixels > 0 ? double(sum) / double(pixels) : 0.0;
  if (quarter) shot.motion *= 0.25;
}

bool IsLogoSample(int frame) { return frame >= 1 && (frame - 1) % 100 == 0; }

}  // namespace

void DetectShotsAndBlackFrames(RecordingAnalyzer& analyzer, FrameWorkers& workers, const SampleVisitor& onSample,
                               const FrameVisitor& onFrame, const PassFrameVisitor& onPassFrame) {
  tzIVideoSource& source = analyzer.Source();
  const int width = std::max(0, source.GetWidth());
  const int height = std::max(0, source.GetHeight());
  const int32_t frameCount = std::max(0, source.GetFrameCount());
  const bool quarter = analyzer.settings.quaterframesd;
  const int detectorWidth = quarter ? width >> 1 : width;
  const int detectorHeight = quarter ? height >> 1 : height;

  // The pass analyses, at index k = 1 .. N - 1, video frame min(k + 1, N - 1): frame 1 only
  // primes the histograms, and the last frame comes twice, as a read past the end would keep
  // the frame before. So the frames to measure are 2 .. N - 1 (frame 1 alone when N = 2).
  const int32_t firstMeasured = frameCount == 2 ? 1 : 2;
  const int32_t lastMeasured = frameCount - 1;
  const int32_t measuredCount = frameCount >= 2 ? lastMeasured - firstMeasured + 1 : 0;

  // Per video frame: the difference to the frame before and the black-frame test.
  std::vector<int64_t> difference(size_t(std::max(frameCount, 1)), 0);
  std::vector<uint8_t> black(size_t(std::max(frameCount, 1)), 0);

  // Ranges of some tens of frames: each worker goes through its share of them in order,
  // seeking only where it starts or takes over a share.
  const int32_t rangeLength =
      std::clamp<int32_t>(measuredCount / std::max(1, workers.Count() * 16), 16, 250);
  const int ranges = measuredCount > 0 ? int((measuredCount + rangeLength - 1) / rangeLength) : 0;
  WorkBoard board(ranges, workers.Count());

  auto work = [&](int worker) {
    const std::unique_ptr<FrameReader> frames = workers.Reader(worker);
    FrameReader& reader = *frames;
    const BlockGrid grid = BlockHistograms(detectorWidth, detectorHeight).Grid();
    const size_t bins = size_t(grid.blockColumns) * size_t(grid.blockRows) * 64;
    std::vector<int32_t> current(bins), previous(bins);
    std::vector<uint8_t> quarterPlane(quarter ? size_t(detectorWidth) * size_t(detectorHeight) : 0);
    int32_t following = -1;  // the frame after the last one this worker read
    for (int range = board.Take(worker); range < ranges; range = board.Take(worker)) {
      const int32_t first = firstMeasured + range * rangeLength;
      const int32_t last = std::min(lastMeasured, first + rangeLength - 1);
      // Where the range goes on from the last one, the histograms of the frame before are at
      // hand; elsewhere one frame before the range is read for them.
      const bool onward = first == following;
      const int32_t start = onward ? first : std::max(1, first - 1);
      for (int32_t m = start; m <= last; ++m) {
        const bool seek = m == start && !onward;
        // The decoder's own picture: valid until the next read.
        const PlaneView luma = seek ? reader.ReadLuma(m) : reader.ReadNextLuma();
        // Frame 1 is read only before the first range.
        if (m >= first || m == 1) {
          if (onSample && IsLogoSample(m)) onSample(worker, m, luma.data, luma.stride);
          if (onFrame) onFrame(worker, m, luma.data, luma.stride);
        }
        PlaneView plane = luma;
        if (quarter) {
          DownsampleLuma(width, height, luma.data, luma.stride, quarterPlane.data());
          plane = {quarterPlane.data(), detectorWidth};
        }
        const int64_t d = BlockHistogramsFast(plane.data, int(plane.stride), grid, current.data(),
                                              seek ? nullptr : previous.data());
        std::swap(current, previous);
        if (onPassFrame) onPassFrame(PassFrame{worker, m, luma.data, luma.stride, d, seek, reader.LastReadFailed()});
        if (m < first) continue;
        difference[size_t(m)] = d;
        black[size_t(m)] = IsBlackFrame(analyzer, plane.data, plane.stride) ? 1 : 0;
      }
      following = last + 1;
      board.Done(range);
      analyzer.progress.Advance(last - first + 1);  // the in-order decision lags the workers
    }
  };

  analyzer.cutFrames.clear();
  analyzer.shots.clear();
  analyzer.blackFrames.clear();
  analyzer.blackFrames.push_back(1);
  analyzer.shots.emplace_back();
  analyzer.shots.back().position = 0;

  // The cut decision in frame order, with the detector's own threshold and history.
  auto decide = [&] {
    BlockHistograms detector(detectorWidth, detectorHeight);
    int64_t sum = 0;
    analyzer.progress.Reset(frameCount - 1);
    int waited = -1;
    int32_t previousFrame = -1;
    for (int32_t k = 1; k < frameCount; ++k) {
      const int32_t m = std::min(k + 1, lastMeasured);
      const int range = int((m - firstMeasured) / rangeLength);
      if (range > waited) {
        board.WaitFor(range);
        waited = range;
      }
      int32_t w = 0;  // the first frame only primes the histograms
      if (k > 1) w = detector.Decide(m == previousFrame ? 0 : difference[size_t(m)]);
      previousFrame = m;
      if (w < 0) {
        // Index k analyses video frame k + 1: the new picture, and so the new shot, begins
        // there.
        analyzer.cutFrames.push_back(k + 1);
        CloseShot(analyzer.shots.back(), k + 1, sum, width, height, quarter);
        analyzer.shots.emplace_back();
        analyzer.shots.back().position = k + 1;
        sum = -int64_t(w);
      } else {
        sum += w;
      }
      if (black[size_t(m)]) analyzer.blackFrames.push_back(k);
      analyzer.progress.Update(k);
    }
    CloseShot(analyzer.shots.back(), frameCount, sum, width, height, quarter);
  };

  workers.Run(work, decide);

  if (analyzer.settings.debugoutput) {
    WriteIndexList("shots", analyzer.cutFrames);
    WriteIndexList("blackframes", analyzer.blackFrames);
  }
}

void DetectShotsAndBlackFrames(RecordingAnalyzer& analyzer) {
  FrameWorkers one(analyzer.Source());
  DetectShotsAndBlackFrames(analyzer, one);
}
