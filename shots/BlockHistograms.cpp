/*
 * Measures how far the block histograms of two frames differ and turns that difference into a cut
 * decision. Process, ProcessRgb32 and ProcessPair all end in Decide, so they share one history of
 * three differences and one threshold. The constructor fixes the grid, the threshold and the pair
 * histograms; Init allocates the buffers of Process and ProcessRgb32 and has to run before them.
 */
#include "shots/BlockHistograms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "core/LumaKernels.h"

namespace {

// The threshold factor per sampled pixel, kept at single precision as it has always been
// and then widened: 2.8224999904632568.
constexpr double kCutFactor = double(2.8225f);
constexpr int32_t kPixelsPerBlock = 512;  // 32 x 16 sampled by Process

int32_t ClampToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

BlockHistograms::BlockHistograms(int32_t w, int32_t h) : ShotDetector(w, h) {
  // Half of what whole blocks leave over: width 720 holds 22 blocks (704 pixels), and 360 & 15 = 8
  // remain on each side.
  xOffset = (width >> 1) & 15;
  yOffset = (height >> 1) & 15;
  blockColumns = std::max(0, width >> 5);
  blockRows = std::max(0, height >> 5);
  blockCount = blockColumns * blockRows;
  binsPerBlockRow = blockColumns * 64;
  binCount = blockCount * 64;
  // One block gives 512 * 2.8225 = 1445.12, rounded to 1445.
  cutThreshold = ClampToInt32(int64_t(std::floor(double(blockCount) * kPixelsPerBlock * kCutFactor + 0.5)));
  pairHistograms = std::make_unique<int32_t[]>(size_t(binCount));
}

BlockHistograms::~BlockHistograms() = default;

bool BlockHistograms::Init() {
  ShotDetector::Init();
  greyStride = (std::max(0, width) + 15) & ~15;
  greyBuffer = std::make_unique<uint8_t[]>(size_t(std::max(0, height)) * size_t(greyStride));
  previousHistograms = std::make_unique<int32_t[]>(size_t(binCount));
  currentHistograms = std::make_unique<int32_t[]>(size_t(binCount));
  return true;
}

void BlockHistograms::Release() {
  greyBuffer.reset();
  previousHistograms.reset();
  currentHistograms.reset();
  ShotDetector::Release();
}

int32_t BlockHistograms::Decide(int64_t d) {
  const int64_t e = 4 * d - runningSum;
  // With a threshold of 1445 and a running sum of 300, d = 500 gives e = 1700 and the answer -1700
  // (a cut), d = 400 gives 1300, and d = 50 gives 0.
  const int32_t result = e > cutThreshold ? ClampToInt32(-e) : ClampToInt32(std::max<int64_t>(e, 0));
  // Takes out the oldest difference before the shift below overwrites it.
  runningSum = ClampToInt32(int64_t(runningSum) - history[0] + d);
  history[0] = history[1];
  history[1] = history[2];
  history[2] = ClampToInt32(d);
  return result;
}

int32_t BlockHistograms::Process(const uint8_t* plane, int stride) {
  // The kernel builds this frame's histograms and compares them with the previous frame's in
  // one sweep; the two arrays then change roles, nothing is copied.
  const int64_t d = BlockHistogramsFast(plane, stride, Grid(), currentHistograms.get(),
                                        firstFrame ? nullptr : previousHistograms.get());
  std::swap(currentHistograms, previousHistograms);
  // The first frame after Init has no predecessor, so its 0 is kept out of the history.
  if (firstFrame) {
    firstFrame = false;
    return 0;
  }
  return Decide(d);
}

int32_t BlockHistograms::ProcessPair(const uint8_t* a, int strideA, const uint8_t* b, int strideB) {
  int32_t* counts = pairHistograms.get();
  std::fill(counts, counts + binCount, 0);
  for (int r = 0; r < blockRows; ++r)
    for (int l = 0; l < 32; ++l) {
      const int y = yOffset + 32 * r + l;
      const uint8_t* lineA = a + ptrdiff_t(y) * strideA + xOffset;
      const uint8_t* lineB = b + ptrdiff_t(y) * strideB + xOffset;
      int32_t* row = counts + r * binsPerBlockRow;
      for (int c = 0; c < blockColumns; ++c)
        for (int k = 0; k < 32; ++k) {
          const int x = 32 * c + k;
          // Frame a counts up and frame b down in the same bins, so each bin ends as the
          // difference of the two histograms.
          ++row[c * 64 + (lineA[x] >> 2)];
          --row[c * 64 + (lineB[x] >> 2)];
        }
    }
  int64_t d = 0;
  for (int i = 0; i < binCount; ++i) d += std::abs(counts[i]);
  return Decide(d);
}

int32_t BlockHistograms::ProcessRgb32(const uint8_t* frame, int stride) {
  // Keeps every second line; the grid of Process ends exactly at line height / 2: for 1080 lines,
  // 12 + 33 * 16 = 540.
  for (int y = 0; y < (height >> 1); ++y)
    RgbRowToGrey(frame + ptrdiff_t(2 * y) * stride, greyBuffer.get() + size_t(y) * greyStride, width, 4);
  return Process(greyBuffer.get(), greyStride);
}
