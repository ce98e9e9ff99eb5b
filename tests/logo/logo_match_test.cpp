// Per-shot edge and alpha logo match.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "logo/LogoMask.h"
#include "logo/LogoMatch.h"
#include "tests/support/MemorySource.h"
#include "tests/support/TestPaths.h"
#include "mediatypes/tzColorType.h"

namespace {

// Checks the edge and alpha logo scores on small synthetic luma frames, first by calling the two
// match functions directly, then through MatchLogo over a list of shots. MakeMask and StepFrame
// supply inputs whose scores can be worked out by hand. The fixture's analyzer carries mask, shots
// and source, so each test sets these before it measures.
constexpr int W = 16, H = 12;

// A mask over the 5 x 3 region at (4, 2) of a 16 x 12 frame.
std::unique_ptr<LogoMask> MakeMask(std::initializer_list<int> pixels, int threshold) {
  auto m = std::make_unique<LogoMask>();
  m->x = 4;
  m->y = 2;
  m->width = 5;
  m->height = 3;
  m->mask = std::make_unique<uint8_t[]>(15);
  // Indices run row by row from 0 to 14 and must be distinct, since a repeated one would raise the
  // count without setting another pixel.
  for (int p : pixels) {
    m->mask[size_t(p)] = 1;
    ++m->maskPixelCount;
  }
  m->binarizationThreshold = threshold;
  return m;
}

// A frame whose region holds a vertical step from 0 to 80 between region columns 1 and 2,
// giving edge value 40 at region pixels 6 and 7.
std::vector<uint8_t> StepFrame() {
  std::vector<uint8_t> luma(W * H, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 6; x < W; ++x) luma[size_t(y) * W + x] = 80;
  return luma;
}

struct MatchFixture : ::testing::Test {
  MemorySource source{W, H, 100, tzColorType::YV12, [](int, uint8_t* luma, int, int) { std::memset(luma, 0, W * H); }};
  RecordingAnalyzer analyzer;
  void SetUp() override { analyzer.UseSource(&source); }
};

// The score is the share of mask pixels whose edge value is strictly above the threshold: 2 of 4
// at 39, none at 40. At 0 the two pixels without an edge still do not count.
TEST_F(MatchFixture, EdgeMatchCountsValuesAboveTheThreshold) {
  const std::vector<uint8_t> luma = StepFrame();
  struct Case {
    int threshold;
    double expected;
  };
  // Mask pixels 6 and 7 carry edge value 40, pixels 8 and 11 none.
  for (const Case& c : {Case{39, 0.5}, Case{40, 0.0}, Case{0, 0.5}}) {
    analyzer.logoMask = MakeMask({6, 7, 8, 11}, c.threshold);
    EXPECT_DOUBLE_EQ(ComputeEdgeLogoMatch(analyzer, luma.data()), c.expected) << c.threshold;
  }
}

TEST_F(MatchFixture, AlphaMatchFallsWithBrightness) {
  struct Case {
    uint8_t luma;
    double expected;
  };
  analyzer.logoMask = MakeMask({0, 1, 2, 14}, 1);
  // The expected values follow 1 - luma / 256, so 255 gives 1/256. These fractions are exact in a
  // double, which allows EXPECT_EQ.
  for (const Case& c : {Case{255, 0.00390625}, Case{0, 1.0}, Case{128, 0.5}}) {
    std::vector<uint8_t> luma(W * H, c.luma);
    EXPECT_EQ(ComputeAlphaLogoMatch(analyzer, luma.data()), c.expected) << int(c.luma);
  }
}

TEST_F(MatchFixture, EmptyOrMissingMaskMatchesNothing) {
  const std::vector<uint8_t> luma = StepFrame();
  analyzer.logoMask.reset();
  EXPECT_EQ(ComputeEdgeLogoMatch(analyzer, luma.data()), 0.0);
  EXPECT_EQ(ComputeAlphaLogoMatch(analyzer, luma.data()), 0.0);
  // With no mask pixels a plain share would be 0 / 0, a NaN that fails this comparison.
  analyzer.logoMask = MakeMask({}, 1);
  EXPECT_EQ(ComputeEdgeLogoMatch(analyzer, luma.data()), 0.0);
  EXPECT_EQ(ComputeAlphaLogoMatch(analyzer, luma.data()), 0.0);
}

TEST_F(MatchFixture, ReadsEachMiddleFrameOnceInOrderAndLogsTheValues) {
  auto dir = ScratchDir("logo-match");
  ScopedWorkingDir cwd(dir);
  analyzer.settings.debugoutput = true;
  // Frames at and after 50 are bright under the mask.
  MemorySource bright(W, H, 2000, tzColorType::YUY2, [](int index, uint8_t* luma, int, int) {
    std::memset(luma, index >= 50 ? 128 : 0, W * H);
  });
  analyzer.UseSource(&bright);
  analyzer.logoMask = MakeMask({0, 1, 2, 3}, 1);
  struct Shot {
    int32_t position, length;
  };
  // The frame expected for a shot is position + length / 2, truncated: 1 + 1 = 2, 5 + 597 = 602,
  // 1200 + 400 = 1600. The third and fourth shots both land on frame 4, which may be read only
  // once.
  for (Shot s : {Shot{0, 1}, Shot{1, 3}, Shot{4, 0}, Shot{4, 1}, Shot{5, 1195}, Shot{1200, 800}}) {
    ShotRecord r;
    r.position = s.position;
    r.length = s.length;
    analyzer.shots.push_back(r);
  }
  ::testing::internal::CaptureStdout();
  MatchLogo(analyzer);
  ::testing::internal::GetCapturedStdout();
  // Length 1 and 0 are measured on the first frame, length 3 on the second.
  EXPECT_EQ(bright.readLog, (std::vector<int>{0, 2, 4, 602, 1600}));
  EXPECT_EQ(analyzer.shots[0].alphaLogoMatch, 1.0);
  EXPECT_EQ(analyzer.shots[5].alphaLogoMatch, 0.5);
  // The columns are shot position, edge match and alpha match. The edge column stays 0 because
  // every frame is flat.
  EXPECT_EQ(ReadFileText(dir / "logomatch"),
            "0,\t0.000000,\t1.000000\n1,\t0.000000,\t1.000000\n4,\t0.000000,\t1.000000\n"
            "4,\t0.000000,\t1.000000\n5,\t0.000000,\t0.500000\n1200,\t0.000000,\t0.500000\n");
}

TEST_F(MatchFixture, EmptyMaskGivesZeroForEveryShot) {
  analyzer.logoMask = MakeMask({}, 256);
  ShotRecord r;
  r.length = 10;
  // Starting from non-zero values shows that MatchLogo overwrites old results even when there is
  // nothing to match.
  r.edgeLogoMatch = r.alphaLogoMatch = 0.7;
  analyzer.shots = {r, r};
  ::testing::internal::CaptureStdout();
  MatchLogo(analyzer);
  ::testing::internal::GetCapturedStdout();
  for (const ShotRecord& s : analyzer.shots) {
    EXPECT_EQ(s.edgeLogoMatch, 0.0);
    EXPECT_EQ(s.alphaLogoMatch, 0.0);
  }
}

}  // namespace
