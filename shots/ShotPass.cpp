#include "shots/ShotPass.h"

#include <algorithm>
#include <chrono>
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

std::vector<int32_t> ItemStarts(const std::vector<int32_t>& keyFrames, int32_t frameCount, int32_t length) {
  std::vector<int32_t> starts;
  if (frameCount < 2) return starts;
  length = std::max(length, 1);
  // Between keys further apart than this, the items are cut without them: some seeks cost
  // pictures, but the work is still shared out.
  const int64_t longest = std::max<int64_t>(int64_t(length) * 8, 500);
  starts.push_back(1);
  size_t k = 0;
  for (;;) {
    const int64_t from = starts.back();
    while (k < keyFrames.size() && keyFrames[k] < from + length) ++k;
    int64_t next = from + length;
    if (k < keyFrames.size() && keyFrames[k] - from <= longest) next = keyFrames[k];
    // After the last key, its group of pictures is one item.
    else if (k == keyFrames.size() && !keyFrames.empty() && frameCount - from <= longest) next = frameCount;
    if (next >= frameCount) break;
    starts.push_back(int32_t(next));
  }
  return starts;
}

void DetectShotsAndBlackFrames(RecordingAnalyzer& analyzer, FrameWorkers& workers, const SampleVisitor& onSample,
                               const FrameVisitor& onFrame, const PassFrameVisitor& onPassFrame, PassTimes* times) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point passStart = Clock::now();
  auto since = [passStart](Clock::time_point t) { return std::chrono::duration<double>(t - passStart).count(); };
  if (times) *times = PassTimes{0, std::vector<PassWorkerTimes>(size_t(workers.Count()))};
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
  // And how its picture looks as a whole (the first frame, which no item owns, stays unknown).
  std::vector<FrameLook> looks(static_cast<size_t>(frameCount));

  // Work items of some tens of frames, cut where the source's decoding starts afresh: each
  // worker goes through its share of them in order, and where it starts or takes over a
  // share it seeks to a key frame, so that it decodes no picture outside its items. At the
  // end a worker that finds no item left waits for the others' last ones: about 48 items a
  // worker (nearly every group of pictures of the 1080p H.264 recordings one item) halved
  // that wait against 16, to about 1.3 % of the workers' time, at no measurable CPU cost.
  const int32_t itemLength = std::clamp<int32_t>(measuredCount / std::max(1, workers.Count() * 48), 16, 250);
  const std::vector<int32_t> starts = frameCount >= 2 ? ItemStarts(workers.KeyFrames(), frameCount, itemLength)
                                                      : std::vector<int32_t>{};
  const int items = int(starts.size());
  auto itemEnd = [&](int item) { return item + 1 < items ? starts[size_t(item) + 1] : frameCount; };
  WorkBoard board(items, workers.Count());

  // An item's frames first .. last are its own: it reports them to the visitors and lists
  // their black-frame test. Its worker measures the differences of the frames after its first
  // and, reading on one frame past its last (which follows without a seek), that of the next
  // item's first frame: no worker reads a frame before its item, which would lie in the
  // previous item's group of pictures.
  auto work = [&](int worker) {
    const std::unique_ptr<FrameReader> frames = workers.Reader(worker);
    FrameReader& reader = *frames;
    const BlockGrid grid = BlockHistograms(detectorWidth, detectorHeight).Grid();
    const size_t bins = size_t(grid.blockColumns) * size_t(grid.blockRows) * 64;
    std::vector<int32_t> current(bins), previous(bins);
    std::vector<uint8_t> quarterPlane(quarter ? size_t(detectorWidth) * size_t(detectorHeight) : 0);
    int32_t lastRead = -1;  // the last frame this worker read; its histograms are in `previous`
    PassWorkerTimes spent;
    for (int item = board.Take(worker); item < items; item = board.Take(worker)) {
      const Clock::time_point itemStart = times ? Clock::now() : Clock::time_point{};
      const int32_t first = starts[size_t(item)];
      const int32_t last = itemEnd(item) - 1;
      const int32_t readTo = std::min(last + 1, frameCount - 1);
      // Where the item goes on from this worker's last one, its first frame was read already.
      const bool onward = first == lastRead;
      for (int32_t m = first; m <= readTo; ++m) {
        const bool seek = m == first && !onward;
        const bool fresh = m != first || seek;  // not read and measured before
        // The decoder's own picture: valid until the next read.
        const PlaneView luma = fresh && !seek ? reader.ReadNextLuma() : reader.ReadLuma(m);
        const bool readFailed = reader.LastReadFailed();
        PlaneView plane = luma;
        if (quarter) {
          DownsampleLuma(width, height, luma.data, luma.stride, quarterPlane.data());
          plane = {quarterPlane.data(), detectorWidth};
        }
        if (fresh) {
          const int64_t d = BlockHistogramsFast(plane.data, int(plane.stride), grid, current.data(),
                                                seek ? nullptr : previous.data());
          std::swap(current, previous);
          if (onPassFrame) onPassFrame(PassFrame{worker, m, luma.data, luma.stride, d, seek, readFailed});
          if (!seek) difference[size_t(m)] = d;
        }
        if (m > last) break;
        if (onSample && IsLogoSample(m)) onSample(worker, m, luma.data, luma.stride);
        if (onFrame) onFrame(worker, m, luma.data, luma.stride);
        black[size_t(m)] = IsBlackFrame(analyzer, plane.data, plane.stride) ? 1 : 0;
        looks[size_t(m)] = MeasureLook(luma, width, height, reader.Chroma());
      }
      if (times) {
        ++spent.items;
        if (!onward && lastRead >= 0) ++spent.takeovers;
        spent.busy += std::chrono::duration<double>(Clock::now() - itemStart).count();
      }
      lastRead = readTo;
      board.Done(item);
      analyzer.progress.Advance(last - first + 1);  // the in-order decision lags the workers
    }
    if (times) {
      spent.ended = since(Clock::now());
      times->workers[size_t(worker)] = spent;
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
      // The item of frame m and every one before it (the one before measured its difference
      // when m begins an item).
      while (waited + 1 < items && starts[size_t(waited) + 1] <= m) board.WaitFor(++waited);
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
  if (times) times->ended = since(Clock::now());
  analyzer.frameLooks = std::move(looks);

  if (analyzer.settings.debugoutput) {
    WriteIndexList("shots", analyzer.cutFrames);
    WriteIndexList("blackframes", analyzer.blackFrames);
  }
}

void DetectShotsAndBlackFrames(RecordingAnalyzer& analyzer) {
  FrameWorkers one(analyzer.Source());
  DetectShotsAndBlackFrames(analyzer, one);
}
