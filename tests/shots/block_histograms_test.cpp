// The block-histogram shot detector: grid geometry, thresholds, decisions, kernel tiers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shots/BlockHistogramKernels.h"
#include "shots/BlockHistograms.h"
#include "tests/shots/SeededRandom.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Blocks are 32x32 pixels and the remainder is split around the grid: 720 = 22 * 32 + 16 gives 22
// columns and an offset of 8. Each block has 64 bins, so 22 * 18 blocks make 25344. The expected
// thresholds fit 22.58 per bin, rounded to the nearest integer: 25344 * 22.58 = 572267.52 gives
// 572268, and 256 * 22.58 = 5780.48 gives 5780.
TEST(BlockHistograms, GridAndThresholdFollowTheSize) {
  struct Case {
    int width, height;
    int columns, rows, xOffset, yOffset, binCount, cutThreshold;
  } cases[] = {
      {720, 576, 22, 18, 8, 0, 25344, 572268},
      {1920, 1080, 60, 33, 0, 12, 126720, 2861338},
      {360, 288, 11, 9, 4, 0, 6336, 143067},  // the quarter plane of 720x576
      {64, 64, 2, 2, 0, 0, 256, 5780},
      {31, 1080, 0, 33, 15, 12, 0, 0},  // narrower than one block: no blocks at all
      {1920, 31, 60, 0, 0, 15, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    BlockHistograms d(c.width, c.height);
    EXPECT_EQ(d.blockColumns, c.columns);
    EXPECT_EQ(d.blockRows, c.rows);
    EXPECT_EQ(d.blockCount, c.columns * c.rows);
    EXPECT_EQ(d.xOffset, c.xOffset);
    EXPECT_EQ(d.yOffset, c.yOffset);
    EXPECT_EQ(d.binCount, c.binCount);
    EXPECT_EQ(d.binsPerBlockRow, c.columns * 64);
    EXPECT_EQ(d.cutThreshold, c.cutThreshold);
    // Construction only works out the geometry. Init is what sets active and firstFrame.
    EXPECT_FALSE(d.active);
    EXPECT_FALSE(d.firstFrame);
  }
}

// A grey picture of one value without row padding, so its width also serves as the stride.
struct Picture {
  int width, height;
  Bytes pixels;
  Picture(int w, int h, uint8_t value) : width(w), height(h), pixels(size_t(w) * h, value) {}
  const uint8_t* data() const { return pixels.data(); }
};

// A cut is returned as the negated score e, anything else here as 0. e is four times the current
// change d minus the sum of the changes before it, so a change must stand out from recent motion
// to count. Each of the 396 blocks has 512 sampled pixels, and each pixel counts twice, once in
// the bin it leaves and once in the bin it enters.
TEST(BlockHistograms, FromStillToBlackToWhite) {
  const Picture black(720, 576, 0), white(720, 576, 255);
  BlockHistograms d(720, 576);
  ASSERT_TRUE(d.Init());
  EXPECT_TRUE(d.active);
  EXPECT_EQ(d.Process(white.data(), 720), 0);  // the first frame only primes the histograms
  EXPECT_FALSE(d.firstFrame);
  EXPECT_EQ(d.Process(black.data(), 720), -1622016);  // d = 2 * 396 * 512, e = 4d
  EXPECT_EQ(d.history[2], 405504);
  EXPECT_EQ(d.runningSum, 405504);
  // The same change again: 4d minus the earlier change is still far above the threshold.
  EXPECT_EQ(d.Process(white.data(), 720), -(4 * 405504 - 405504));
  // Identical frames: e = -runningSum, reported as 0.
  EXPECT_EQ(d.Process(white.data(), 720), 0);
  EXPECT_EQ(d.runningSum, 2 * 405504);
  // The sum spans three changes. After these two still frames both earlier cuts have dropped out,
  // so the next one scores the full 4d again.
  d.Process(white.data(), 720);
  d.Process(white.data(), 720);
  EXPECT_EQ(d.runningSum, 0);
  EXPECT_EQ(d.Process(black.data(), 720), -1622016);
  d.Release();
  EXPECT_FALSE(d.active);
}

TEST(BlockHistograms, ProcessSamplesSixteenLinesPerBlockRow) {
  // On 720x576 the block rows cover lines 0..287 and columns 8..711.
  struct Case {
    int x, y;
    bool seen;
  } cases[] = {{8, 0, true}, {711, 287, true}, {7, 100, false}, {712, 100, false}, {100, 288, false}, {100, 575, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Picture still(720, 576, 100), changed(720, 576, 100);
    changed.pixels[size_t(c.y) * 720 + c.x] = 200;
    BlockHistograms d(720, 576);
    d.Init();
    d.Process(still.data(), 720);
    d.Process(changed.data(), 720);
    // One pixel that changes bins gives d = 2, and history[2] holds the newest change. A new
    // detector for each case keeps other changes out of it.
    EXPECT_EQ(d.history[2], c.seen ? 2 : 0);
  }
}

// No whole block fits into 31x31, so there are no bins to compare and even a full swap of black
// and white scores 0.
TEST(BlockHistograms, SmallPicturesNeverCut) {
  const Picture black(31, 31, 0), white(31, 31, 255);
  BlockHistograms d(31, 31);
  d.Init();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d.Process((i % 2 ? black : white).data(), 31), 0);
  EXPECT_EQ(d.ProcessPair(black.data(), 31, white.data(), 31), 0);
}

TEST(BlockHistograms, InitKeepsTheHistory) {
  const Picture black(64, 64, 0), white(64, 64, 255);
  BlockHistograms d(64, 64);
  d.Init();
  d.Process(black.data(), 64);
  EXPECT_LT(d.Process(white.data(), 64), 0);
  d.Release();
  d.Init();
  // Init asks for a new first frame, so the black picture below is not compared with the white one
  // from before Release.
  EXPECT_TRUE(d.firstFrame);
  EXPECT_EQ(d.Process(black.data(), 64), 0);
  EXPECT_EQ(d.runningSum, 4 * 1024);  // the change before Release still counts
  // Four blocks of 512 sampled pixels give d = 4096. The old change of 4096 is subtracted, which
  // leaves 12288, still above the threshold of 5780.
  EXPECT_EQ(d.Process(white.data(), 64), -(4 * 4096 - 4096));
}

// ProcessPair gets both frames from the caller and so needs no priming frame. Its scores still
// build on each other: the single pixel of the second pair gives d = 2, which is subtracted from
// the score of the third.
TEST(BlockHistograms, ProcessPairComparesAllThirtyTwoLines) {
  BlockHistograms d(64, 64);
  d.Init();
  const Picture black(64, 64, 0), white(64, 64, 255);
  Picture lowerLine(64, 64, 0);
  lowerLine.pixels[size_t(63) * 64 + 5] = 255;  // line 63: outside what Process samples
  EXPECT_EQ(d.ProcessPair(black.data(), 64, black.data(), 64), 0);
  EXPECT_EQ(d.ProcessPair(black.data(), 64, lowerLine.data(), 64), 8);  // e = 4 * 2, below the threshold
  // 4 blocks of 1024 pixels move from bin 0 to bin 63: d = 8192.
  EXPECT_EQ(d.ProcessPair(black.data(), 64, white.data(), 64), -(4 * 8192 - 2));
  EXPECT_TRUE(d.firstFrame);  // neither read nor changed
}

TEST(BlockHistograms, ProcessRgb32GreysEveryOtherLine) {
  // The 8 spare bytes per row make a reader that assumes a stride of 4 * w drift out of step.
  const int w = 70, h = 68, stride = 4 * w + 8;
  Bytes frame(size_t(stride) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &frame[size_t(y) * stride + 4 * x];
      p[0] = uint8_t(x * 3);        // blue
      p[1] = uint8_t(y * 2);        // green
      p[2] = uint8_t(y % 2 ? 255 : x);  // red; odd lines must not be read
      p[3] = 0xAB;
    }
  BlockHistograms viaRgb(w, h), viaGrey(w, h);
  viaRgb.Init();
  viaGrey.Init();
  EXPECT_EQ(viaRgb.greyStride, 80);
  EXPECT_EQ(viaRgb.ProcessRgb32(frame.data(), stride), 0);
  // The comparison below covers the whole buffer, so the padding of each row and the unused lower
  // half must be zero in the detector's buffer too.
  Bytes grey(size_t(80) * h, 0);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w; ++x) {
      const int b = x * 3, g = (2 * y * 2) & 0xFF, r = x;
      grey[size_t(y) * 80 + x] = uint8_t((77 * r + 150 * g + 29 * b + 128) >> 8);
    }
  EXPECT_EQ(0, std::memcmp(viaRgb.greyBuffer.get(), grey.data(), grey.size()));
  viaGrey.Process(grey.data(), 80);
  EXPECT_EQ(0, std::memcmp(viaRgb.previousHistograms.get(), viaGrey.previousHistograms.get(),
                           sizeof(int32_t) * size_t(viaRgb.binCount)));
}

TEST(BlockHistogramKernels, TiersMatchTheReference) {
  std::printf("block histograms use %s\n", BlockHistogramTier());
  std::mt19937 rng(TestSeed());
  struct Size {
    int width, height;
  } sizes[] = {{720, 576}, {1920, 1080}, {33, 47}, {31, 31}, {95, 65}, {360, 288}, {101, 99}};
  std::vector<std::pair<const char*, BlockHistogramKernel>> tiers = {{"scalar", BlockHistogramsScalar},
                                                                      {"fast", BlockHistogramsFast}};
  // A null pointer means that there is no AVX2 kernel to test here, and the tier is left out.
  if (BlockHistogramKernel avx2 = BlockHistogramsAvx2()) tiers.push_back({"avx2", avx2});
  for (const Size& s : sizes) {
    // RandomPlane wraps kind at 5 and the stride padding wraps at 3, so 15 rounds pair each kind
    // with each padding of 0, 5 and 10 bytes.
    for (int kind = 0; kind < 3 * kPlaneKinds; ++kind) {
      SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " kind " + std::to_string(kind));
      const int stride = s.width + (kind % 3) * 5;
      const Bytes plane = RandomPlane(rng, size_t(stride) * s.height, kind);
      BlockHistograms geometry(s.width, s.height);
      const BlockGrid grid{geometry.xOffset, geometry.yOffset, geometry.blockColumns, geometry.blockRows};
      // The previous frame: a plane of another kind, or a slightly changed copy of this one.
      Bytes before = RandomPlane(rng, plane.size(), kind + 1 + int(rng() % 4));
      // Half of the time the two frames are nearly equal, so small differences are tested as well
      // as large ones.
      if (rng() % 2) {
        before = plane;
        for (int k = 0; k < 200; ++k) before[rng() % before.size()] = uint8_t(rng());
      }
      std::vector<int32_t> previous(size_t(geometry.binCount));
      BlockHistogramsReference(before.data(), stride, grid, previous.data(), nullptr);
      std::vector<int32_t> expected(previous.size()), actual(previous.size());
      const int64_t d = BlockHistogramsReference(plane.data(), stride, grid, expected.data(), previous.data());
      for (auto [name, kernel] : tiers) {
        // Pixel counts are never negative, so a bin that a kernel fails to write keeps its -7 and
        // shows up in the comparison. It also catches a kernel that adds to old contents.
        std::fill(actual.begin(), actual.end(), -7);
        EXPECT_EQ(kernel(plane.data(), stride, grid, actual.data(), previous.data()), d) << name;
        EXPECT_EQ(actual, expected) << name;
        // Without previous histograms there is nothing to compare, so the difference must be 0.
        EXPECT_EQ(kernel(plane.data(), stride, grid, actual.data(), nullptr), 0) << name;
      }
    }
  }
}

}  // namespace
