/*
 * Turns edge images summed over sampled frames into the analyzer's logo mask, and fills in the
 * logo scores of the shots. Sums are gathered with Add, combined with Merge, and then handed to
 * BuildLogoMask, directly or through ExtractLogoMaskFromSums. BuildLogoMask works in place on the
 * sums, so they must be complete beforehand and cannot be used for a second build. MatchLogoFrom
 * is a separate step that takes its values from a callback.
 */
#include "logo/ParallelLogo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/RecordingAnalyzer.h"
#include "output/OutputFiles.h"
#include "shots/FrameUtils.h"

LogoEdgeSums::LogoEdgeSums(int w, int h) : frameWidth(std::max(w, 0)), frameHeight(std::max(h, 0)) {
  const LogoRegion shape = LogoCorner(frameWidth, frameHeight, 0);
  // Both sides end up positive or both 0, so a frame too small for a region gives empty buffers
  // and the pixel loops do nothing.
  width = shape.width > 0 && shape.height > 0 ? shape.width : 0;
  height = width > 0 ? shape.height : 0;
  const size_t n = size_t(width) * size_t(height);
  for (auto& c : corners) c.assign(n, 0);
  region.resize(n);
  edges.resize(n);
}

// Expects rows packed frameWidth bytes apart. The scratch buffers are members, so one object must
// not run two Add calls at once.
void LogoEdgeSums::Add(const uint8_t* luma) {
  const size_t n = size_t(width) * size_t(height);
  for (int c = 0; c < 4 && n > 0; ++c) {
    const LogoRegion corner = LogoCorner(frameWidth, frameHeight, c);
    for (int r = 0; r < height; ++r)
      std::memcpy(&region[size_t(r) * width], luma + size_t(corner.y + r) * frameWidth + corner.x, size_t(width));
    ComputeEdgeMagnitude(region.data(), width, height, edges.data());
    int32_t* acc = corners[c].data();
    for (size_t i = 0; i < n; ++i) acc[i] += edges[i];
  }
  ++sampled;
}

// Both objects must come from the same frame size, because this object's pixel count also indexes
// the other's sums.
void LogoEdgeSums::Merge(const LogoEdgeSums& other) {
  for (int c = 0; c < 4; ++c)
    for (size_t i = 0; i < corners[c].size(); ++i) corners[c][i] += other.corners[c][i];
  sampled += other.sampled;
}

void ExtractLogoMaskFromSums(RecordingAnalyzer& analyzer, LogoEdgeSums& sums) {
  const int F = analyzer.Source().GetFrameCount();
  analyzer.progress.Reset(F);
  // No frame is read here; the loop only replays the progress steps. With 250 frames it reports 1,
  // 101 and 201, then 250.
  for (int k = 1; k < F; k += 100) analyzer.progress.Update(k);
  analyzer.progress.Update(F);
  BuildLogoMask(analyzer, sums);
}

void BuildLogoMask(RecordingAnalyzer& analyzer, LogoEdgeSums& sums) {
  const int W = sums.frameWidth;
  const int H = sums.frameHeight;
  const int width = sums.width;
  const int height = sums.height;
  const size_t n = size_t(width) * size_t(height);
  const int F = analyzer.Source().GetFrameCount();

  // The mean edge image over the samples. A recording of fewer than 100 frames is divided
  // by the frames actually sampled, where F / 100 would be 0.
  int divisor = F / 100;
  // The fallback to 1 keeps the division below defined when nothing was sampled.
  if (divisor <= 0) divisor = sums.sampled > 0 ? sums.sampled : 1;
  int64_t totals[4] = {0, 0, 0, 0};
  for (int c = 0; c < 4; ++c) {
    int32_t* acc = sums.corners[c].data();
    // Integer division drops faint edges: with 5000 frames the divisor is 50, so a sum of 49
    // becomes 0. Side runs are suppressed before the totals are taken, so that step influences
    // which corner wins.
    for (size_t i = 0; i < n; ++i) acc[i] /= divisor;
    for (int r = 0; r < height; ++r) SuppressSideRuns(acc + size_t(r) * width, width);
    for (size_t i = 0; i < n; ++i) totals[c] += acc[i];
  }

  auto mask = std::make_unique<LogoMask>();
  mask->width = width;
  mask->height = height;
  mask->mask = std::make_unique<uint8_t[]>(n > 0 ? n : 1);
  const int chosen = ChooseLogoCorner(totals);
  // Without any static edge in any corner the mask stays empty, at the first corner.
  const LogoRegion place = LogoCorner(W, H, chosen >= 0 ? chosen : 0);
  mask->x = place.x;
  mask->y = place.y;

  // The target starts zeroed, so when no corner is chosen the mask comes out with a pixel count of
  // 0.
  std::vector<uint8_t> region(n), edges(n), target(n);
  uint8_t* result = target.data();  // D1, then the final mask R
  if (chosen >= 0) {
    for (size_t i = 0; i < n; ++i) region[i] = uint8_t(sums.corners[chosen][i]);
    mask->binarizationThreshold = BinarizeByTwoMeans(region.data(), width, height, edges.data());
    ShapeLogoMask(edges.data(), width, height, result, region.data());
  }
  if (analyzer.settings.debugoutput) {
    std::printf("logo mask binarization threshold = %d\n", mask->binarizationThreshold);
    DumpGreyPlane("./logoArea.bmp", width, height, result);
  }
  int count = 0;
  for (size_t i = 0; i < n; ++i) {
    // Stored as exactly 0 or 1, because matching tests for 1 and also multiplies luma by this
    // value.
    mask->mask[i] = result[i] ? 1 : 0;
    count += mask->mask[i];
  }
  mask->maskPixelCount = count;
  analyzer.logoMask = std::move(mask);
}

// Runs on the calling thread, so a callback that waits for shot i also holds back the later shots.
// The debug file is written after the loop, when the scores are complete.
void MatchLogoFrom(RecordingAnalyzer& analyzer, const std::function<LogoMatchValues(int)>& measured) {
  std::vector<ShotRecord>& shots = analyzer.shots;
  const int shotCount = int(shots.size());
  analyzer.progress.Reset(shotCount);
  for (int i = 0; i < shotCount; ++i) {
    const LogoMatchValues v = measured(i);
    shots[size_t(i)].edgeLogoMatch = v.edge;
    shots[size_t(i)].alphaLogoMatch = v.alpha;
    analyzer.progress.Update(i);
  }
  analyzer.progress.Update(shotCount);

  if (analyzer.settings.debugoutput) {
    FilePtr file = CreateTextFile("./logomatch");
    if (file) {
      for (const ShotRecord& shot : shots)
        std::fprintf(file.get(), "%d,\t%f,\t%f\n", shot.position, DebugValue(shot.edgeLogoMatch), DebugValue(shot.alphaLogoMatch));
    }
  }
}
