// Recording-specific thresholds by length-weighted two-means clustering.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/RecordingAnalyzer.h"
#include "decision/Thresholds.h"
#include "tests/support/TestPaths.h"

namespace {

// The centres start at the first value and the first one more than 0.0001 away from it; the result
// is their midpoint after clustering. In the first case 0.25 and 1.0 give (3 * 0.25 + 1.0) / 4 =
// 0.4375, so 0.25 stays there and the threshold is 0.21875. With equal weights that centre is
// 0.625, 0.25 moves to 0.0, and (0.125 + 1.0) / 2 = 0.5625.
TEST(Thresholds, WeightedTwoMeans) {
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<int32_t> weights;
    double expected;  // NaN: not a number
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"weights keep 0.25 with 1.0", {0.0, 0.25, 1.0}, {1, 3, 1}, 0.21875},
      {"equal weights move 0.25 to 0.0", {0.0, 0.25, 1.0}, {1, 1, 1}, 0.5625},
      {"a value midway joins the second centre", {0.0, 1.0, 0.5}, {1, 1, 1}, 0.375},
      {"values within 0.0001 of the first are skipped", {0.5, 0.50005, 0.7}, {1, 1, 1}, 0.6000125},
      {"no second centre", {0.5, 0.50005, 0.5}, {1, 1, 1}, nan},
      {"all equal", {0.0, 0.0, 0.0}, {10, 20, 30}, nan},
      {"a single shot", {0.3}, {100}, nan},
      {"no shots", {}, {}, nan},
      {"a cluster of length 0 keeps its centre", {0.0, 1.0, 0.9}, {0, 5, 5}, 0.475},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double t = WeightedTwoMeansThreshold(c.values.data(), c.weights.data(), int(c.values.size()));
    // NaN compares unequal even to itself, so it needs its own check.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(t)) << t;
    } else {
      EXPECT_DOUBLE_EQ(t, c.expected);
    }
  }
}

TEST(Thresholds, StageSetsTheFieldsAndPrintsNanPlainly) {
  auto dir = ScratchDir("thresholds");
  ScopedWorkingDir cwd(dir);
  RecordingAnalyzer analyzer;
  // Same values and weights as the first table case, hence 0.21875 below.
  const double edges[] = {0.0, 0.25, 1.0};
  const int32_t lengths[] = {1, 3, 1};
  for (int i = 0; i < 3; ++i) {
    ShotRecord r;
    r.length = lengths[i];
    r.edgeLogoMatch = edges[i];
    analyzer.shots.push_back(r);
  }

  ::testing::internal::CaptureStdout();
  ComputeThresholds(analyzer);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Has to be checked before debug output is switched on, because the second call writes this
  // file.
  EXPECT_FALSE(std::filesystem::exists(dir / "kmeans"));
  EXPECT_TRUE(std::isnan(analyzer.kmeanLogo));
  EXPECT_EQ(analyzer.kmeanLogoConfidence, 0.21875);
  EXPECT_TRUE(std::isnan(analyzer.kmeanShotFrequency));

  analyzer.settings.debugoutput = true;
  ::testing::internal::CaptureStdout();
  ComputeThresholds(analyzer);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "kmeanLogo = nan\nkmeanLogoConfidence = 0.218750\nkmeanShotFrequency = nan\n");
  // The file repeats the printed lines with a semicolon after each value.
  EXPECT_EQ(ReadFileText(dir / "kmeans"), "kmeanLogo = nan;\nkmeanLogoConfidence = 0.218750;\nkmeanShotFrequency = nan;\n");
}

}  // namespace
