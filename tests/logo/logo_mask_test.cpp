// Logo mask extraction: region geometry, the image operations and the whole stage.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/RecordingAnalyzer.h"
#include "decision/Thresholds.h"
#include "logo/LogoDecision.h"
#include "logo/LogoMask.h"
#include "logo/LogoMatch.h"
#include "tests/support/MemorySource.h"
#include "videolib/tzColorType.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(LogoMask, CornerGeometry) {
  struct Case {
    int W, H, corner;
    LogoRegion expected;
  };
  const Case cases[] = {
      {720, 576, 0, {22, 18, 156, 124}},  {720, 576, 1, {542, 18, 156, 124}},
      {720, 576, 2, {22, 434, 156, 124}}, {720, 576, 3, {542, 434, 156, 124}},
      {1920, 1080, 3, {1440, 811, 420, 236}},
      {4, 4, 3, {4, 4, 0, 0}},  // too small for a region
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H << " corner " << c.corner);
    const LogoRegion r = LogoCorner(c.W, c.H, c.corner);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST(LogoMask, SideRunSuppression) {
  struct Case {
    std::vector<int32_t> row, expected;
  };
  const Case cases[] = {
      {{0, 5, 5, 6, 6, 20, 20, 20, 0}, {0, 0, 0, 0, 6, 20, 0, 0, 0}},
      {{1, 1, 1}, {1, 1, 1}},              // too narrow for either pass
      {{4, 4, 4, 4}, {4, 0, 4, 4}},        // left pass only
      {{7, 7, 7, 7, 7}, {7, 0, 0, 7, 7}},  // the right pass stops at what the left pass cleared
      {{0, 0, 9, 9, 9, 9, 0}, {0, 0, 9, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> row = c.row;
    SuppressSideRuns(row.data(), int(row.size()));
    EXPECT_EQ(row, c.expected) << ::testing::PrintToString(c.row);
  }
}

TEST(LogoMask, CornerChoice) {
  struct Case {
    int64_t totals[4];
    int expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, -1}, {{5, 5, 3, 1}, 0}, {{0, 2, 2, 1}, 1}, {{1, 2, 3, 3}, 2}, {{0, 0, 0, 7}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseLogoCorner(c.totals), c.expected);
}

TEST(LogoMask, BinarizeByTwoMeans) {
  struct Case {
    const char* name;
    Bytes in;
    int threshold;  // -1: any value in 1..255
    Bytes out;
  };
  const Case cases[] = {
      {"two clear clusters", {10, 10, 200, 200, 10}, 105, {0, 0, 255, 255, 0}},
      {"first value in the upper cluster", {200, 10, 10, 12}, 105, {255, 0, 0, 0}},
      {"centres 0 and 1 give threshold 1", {0, 1, 1, 0}, 1, {0, 255, 255, 0}},
      {"a value midway joins the second centre", {0, 10, 5}, 3, {0, 255, 255}},
      {"one value only", {7, 7, 7}, -1, {0, 0, 0}},
      {"all zero", {0, 0, 0, 0}, -1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.in.size(), 0x55);
    const int threshold = BinarizeByTwoMeans(c.in.data(), int(c.in.size()), 1, out.data());
    if (c.threshold >= 0) {
      EXPECT_EQ(threshold, c.threshold);
    } else {
      EXPECT_GE(threshold, 1);
    }
    EXPECT_EQ(out, c.out);
  }
}

TEST(LogoMask, EdgeMagnitude) {
  // A vertical step from 0 to 80 between columns 1 and 2, and the same step turned by 90°.
  const Bytes vertical = {0, 0, 80, 80, 80, 0, 0, 80, 80, 80, 0, 0, 80, 80, 80};  // 5 x 3
  Bytes out(15, 0x55);
  ComputeEdgeMagnitude(vertical.data(), 5, 3, out.data());
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 0, 40, 40, 0, 0, 0, 0, 0, 0, 0}));

  const Bytes horizontal = {0, 0, 0, 0, 0, 0, 80, 80, 80, 80, 80, 80, 80, 80, 80};  // 3 x 5
  out.assign(15, 0x55);
  ComputeEdgeMagnitude(horizontal.data(), 3, 5, out.data());
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 40, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0}));

  // A corner responds in both directions.
  const Bytes corner = {0, 0, 255, 0, 0, 255, 255, 255, 255};
  out.assign(9, 0);
  ComputeEdgeMagnitude(corner.data(), 3, 3, out.data());
  EXPECT_EQ(out[4], (255 * 3 + 255 * 3) >> 3);

  // Narrower than 3: only the border clearing happens.
  for (int w : {1, 2}) {
    Bytes in(size_t(w) * 4, 200);
    out.assign(in.size(), 0x55);
    ComputeEdgeMagnitude(in.data(), w, 4, out.data());
    EXPECT_EQ(out, Bytes(in.size(), 0)) << w;
  }
}

TEST(LogoMask, DilateAndErode) {
  Bytes in(25, 0), out(25, 0x55);
  in[12] = 1;  // centre of a 5 x 5 image
  in[2] = 1;   // on the border ring: never a source
  DilateCross(in.data(), 5, 5, out.data());
  Bytes cross(25, 0);
  for (int i : {7, 11, 12, 13, 17}) cross[size_t(i)] = 255;
  EXPECT_EQ(out, cross);

  Bytes eroded(25, 0x77);
  ErodeCross(cross.data(), 5, 5, eroded.data());
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) {
      const bool ring = r == 0 || r == 4 || c == 0 || c == 4;
      EXPECT_EQ(eroded[size_t(r * 5 + c)], ring ? 0x77 : (r == 2 && c == 2 ? 255 : 0)) << r << "," << c;
    }
  }
}

TEST(LogoMask, ShapeKeepsTheFirstDilationOnTheBorderRing) {
  // One set pixel in row 1 of a 7 x 5 image: its first dilation reaches row 0, which the
  // erosion never writes, so the final shape keeps it.
  Bytes m0(35, 0), result(35, 0x55), scratch(35, 0x55);
  m0[size_t(1 * 7 + 3)] = 255;
  ShapeLogoMask(m0.data(), 7, 5, result.data(), scratch.data());
  Bytes expected(35, 0);
  for (int i : {0 * 7 + 3, 1 * 7 + 2, 1 * 7 + 3, 1 * 7 + 4, 2 * 7 + 3}) expected[size_t(i)] = 255;
  EXPECT_EQ(result, expected);

  // A set pixel deep inside survives as the cross of the first dilation.
  Bytes inner(49, 0), out(49, 0), tmp(49, 0);
  inner[24] = 255;
  ShapeLogoMask(inner.data(), 7, 7, out.data(), tmp.data());
  Bytes cross(49, 0);
  for (int i : {17, 23, 24, 25, 31}) cross[size_t(i)] = 255;
  EXPECT_EQ(out, cross);
}

// A recording whose chosen corner holds a bright square on a flat picture in `logoFrames`.
struct LogoRecording {
  int W = 320, H = 256;
  int corner = 1;
  std::vector<int> extraCorners;
  bool flat = false;

  void Paint(uint8_t* luma) const {
    std::memset(luma, 100, size_t(W) * H);
    if (flat) return;
    std::vector<int> corners = extraCorners;
    corners.push_back(corner);
    for (int c : corners) {
      const LogoRegion r = LogoCorner(W, H, c);
      for (int y = r.y + 12; y < r.y + 28; ++y)
        for (int x = r.x + 20; x < r.x + 44; ++x) luma[size_t(y) * W + x] = 235;
    }
  }
};

MemorySource MakeSource(const LogoRecording& rec, int frames) {
  return MemorySource(rec.W, rec.H, frames, tzColorType::YV12,
                      [rec](int, uint8_t* luma, int, int) { rec.Paint(luma); });
}

TEST(LogoMaskStage, FindsTheStaticCornerFromEveryHundredthFrame) {
  LogoRecording rec;
  MemorySource source = MakeSource(rec, 250);
  RecordingAnalyzer analyzer;
  analyzer.UseSource(&source);
  ::testing::internal::CaptureStdout();
  ExtractLogoMask(analyzer);
  ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(source.readLog, (std::vector<int>{1, 101, 201}));
  ASSERT_TRUE(analyzer.logoMask);
  const LogoMask& m = *analyzer.logoMask;
  const LogoRegion r = LogoCorner(rec.W, rec.H, 1);
  EXPECT_EQ(m.x, r.x);
  EXPECT_EQ(m.y, r.y);
  EXPECT_EQ(m.width, r.width);
  EXPECT_EQ(m.height, r.height);
  EXPECT_GE(m.binarizationThreshold, 1);
  EXPECT_LE(m.binarizationThreshold, 255);
  // The mask follows the square's outline: set pixels lie within a few pixels of it, and
  // nothing is set far inside or outside.
  int count = 0;
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      const uint8_t v = m.mask[size_t(y) * m.width + x];
      ASSERT_LE(v, 1);
      count += v;
      if (v) {
        EXPECT_TRUE(y >= 8 && y < 32 && x >= 16 && x < 48) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(count, m.maskPixelCount);
  EXPECT_GT(count, 0);
  EXPECT_EQ(m.mask[size_t(20) * m.width + 32], 0) << "the flat inside of the square has no edge";
}

TEST(LogoMaskStage, EqualCornersGoToTheLowerIndex) {
  LogoRecording rec;
  rec.corner = 3;
  rec.extraCorners = {2};
  MemorySource source = MakeSource(rec, 300);
  RecordingAnalyzer analyzer;
  analyzer.UseSource(&source);
  ::testing::internal::CaptureStdout();
  ExtractLogoMask(analyzer);
  ::testing::internal::GetCapturedStdout();
  const LogoRegion r = LogoCorner(rec.W, rec.H, 2);
  EXPECT_EQ(analyzer.logoMask->x, r.x);
  EXPECT_EQ(analyzer.logoMask->y, r.y);
}

TEST(LogoMaskStage, ShortAndEmptyRecordings) {
  struct Case {
    const char* name;
    int frames;
    bool flat;
    bool expectMask;
  };
  const Case cases[] = {
      {"fewer than 100 frames are divided by the one sampled frame", 50, false, true},
      {"2 frames", 2, false, true},
      {"a single frame samples nothing", 1, false, false},
      {"no frames", 0, false, false},
      {"no picture content", 400, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogoRecording rec;
    rec.flat = c.flat;
    MemorySource source = MakeSource(rec, c.frames);
    RecordingAnalyzer analyzer;
    analyzer.UseSource(&source);
    ::testing::internal::CaptureStdout();
    ExtractLogoMask(analyzer);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(analyzer.logoMask);
    EXPECT_EQ(analyzer.logoMask->maskPixelCount > 0, c.expectMask);
    if (!c.expectMask) {
      EXPECT_EQ(analyzer.logoMask->binarizationThreshold, 256);
    }
  }
}

TEST(LogoMaskStage, WithoutAnyCornerTheLogoIsNotUsed) {
  LogoRecording rec;
  rec.flat = true;
  MemorySource source = MakeSource(rec, 1000);
  RecordingAnalyzer analyzer;
  analyzer.UseSource(&source);
  for (int i = 0; i < 10; ++i) {
    ShotRecord r;
    r.position = i * 100;
    r.length = 100;
    analyzer.shots.push_back(r);
  }
  ::testing::internal::CaptureStdout();
  ExtractLogoMask(analyzer);
  MatchLogo(analyzer);
  ComputeThresholds(analyzer);
  const bool present = DecideLogoPresence(analyzer);
  ::testing::internal::GetCapturedStdout();
  for (const ShotRecord& s : analyzer.shots) {
    EXPECT_EQ(s.edgeLogoMatch, 0.0);
    EXPECT_EQ(s.alphaLogoMatch, 0.0);
  }
  EXPECT_FALSE(present);
}

TEST(LogoMaskStage, TinyFrames) {
  for (int size : {1, 3, 5, 8}) {
    MemorySource source(size, size, 300, tzColorType::YV12, [](int i, uint8_t* luma, int w, int h) {
      for (int p = 0; p < w * h; ++p) luma[p] = uint8_t((p + i) * 37);
    });
    RecordingAnalyzer analyzer;
    analyzer.UseSource(&source);
    ::testing::internal::CaptureStdout();
    ExtractLogoMask(analyzer);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(analyzer.logoMask) << size;
    EXPECT_EQ(analyzer.logoMask->maskPixelCount, 0) << size;
  }
}

}  // namespace
