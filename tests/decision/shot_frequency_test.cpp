// Cut density per shot and the motion smoothing over neighbouring shots.
#include <gtest/gtest.h>

#include <vector>

#include "core/RecordingAnalyzer.h"
#include "decision/ShotFrequency.h"

namespace {

using Ints = std::vector<int32_t>;

// An analyzer holding the given cuts and one shot record more, with the given motions.
void Prepare(RecordingAnalyzer& a, const Ints& cuts, const std::vector<double>& motion = {}) {
  a.cutFrames = cuts;
  a.shots.assign(cuts.size() + 1, ShotRecord{});
  for (size_t i = 0; i < cuts.size(); ++i) a.shots[i + 1].position = cuts[i];
  for (size_t i = 0; i < motion.size() && i < a.shots.size(); ++i) a.shots[i].motion = motion[i];
}

TEST(ShotFrequency, CutsInTheWindowsAroundEachCut) {
  struct Case {
    const char* name;
    Ints cuts;
    int window;
    Ints after, before;
    std::vector<double> frequency;
  } cases[] = {
      {"10 20 30 200", {10, 20, 30, 200}, 150, {3, 2, 1, 0}, {0, 1, 2, 1},
       {3 / 150.0 * 25, 2 / 150.0 * 25, 2 / 150.0 * 25, 1 / 150.0 * 25, 0.0}},
      {"one cut", {500}, 150, {0}, {0}, {0.0, 0.0}},
      // The windows are clipped at frame 0 and at the last cut, the divisor is not.
      {"near the start", {3, 5, 400}, 100, {2, 1, 0}, {0, 1, 1}, {2 / 100.0 * 25, 1 / 100.0 * 25, 1 / 100.0 * 25, 0.0}},
      {"dense", {100, 101, 102, 103}, 150, {3, 2, 1, 0}, {0, 1, 2, 3},
       {3 / 150.0 * 25, 2 / 150.0 * 25, 2 / 150.0 * 25, 3 / 150.0 * 25, 0.0}},
      {"exactly one window apart", {100, 250, 400}, 150, {1, 1, 0}, {0, 1, 1}, {1 / 150.0 * 25, 1 / 150.0 * 25, 1 / 150.0 * 25, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t k = 0; k < c.cuts.size(); ++k) {
      EXPECT_EQ(CountCutsAfter(c.cuts, int(k), c.window), c.after[k]) << "after " << k;
      EXPECT_EQ(CountCutsBefore(c.cuts, int(k), c.window), c.before[k]) << "before " << k;
    }
    RecordingAnalyzer a;
    a.settings.shotdetectioninterval = c.window;
    Prepare(a, c.cuts);
    AnalyzeShotFrequency(a);
    ASSERT_EQ(a.shots.size(), c.frequency.size());
    for (size_t i = 0; i < c.frequency.size(); ++i) EXPECT_DOUBLE_EQ(a.shots[i].shotFrequency, c.frequency[i]) << i;
  }
}

TEST(ShotFrequency, MotionSmoothedOverEightNeighboursEachSide) {
  RecordingAnalyzer a;
  Prepare(a, {}, {0.3});
  AnalyzeShotFrequency(a);
  EXPECT_EQ(a.shots[0].motion, 0.3);  // alone: its own weight only
  EXPECT_EQ(a.shots[0].shotFrequency, 0.0);

  Prepare(a, {50}, {1.0, 4.0});
  AnalyzeShotFrequency(a);
  EXPECT_DOUBLE_EQ(a.shots[0].motion, (1.0 + 4.0 / 2) / 1.5);
  EXPECT_DOUBLE_EQ(a.shots[1].motion, (1.0 / 2 + 4.0) / 1.5);

  // 20 shots with motion 1 at shot 10 only: shot i gets 1 / (|i - 10| + 1) over its weights,
  // and shots more than 8 away see nothing; every value comes from the unsmoothed ones.
  Ints cuts;
  for (int i = 1; i < 20; ++i) cuts.push_back(10 * i);
  std::vector<double> motion(20, 0.0);
  motion[10] = 1.0;
  Prepare(a, cuts, motion);
  AnalyzeShotFrequency(a);
  for (int i = 0; i < 20; ++i) {
    double weights = 0.0;
    for (int j = std::max(0, i - 8); j <= std::min(19, i + 8); ++j) weights += 1.0 / (std::abs(i - j) + 1);
    const double expected = std::abs(i - 10) <= 8 ? (1.0 / (std::abs(i - 10) + 1)) / weights : 0.0;
    EXPECT_DOUBLE_EQ(a.shots[size_t(i)].motion, expected) << i;
  }
}

TEST(ShotFrequency, NoShotsNoWork) {
  RecordingAnalyzer a;
  AnalyzeShotFrequency(a);
  EXPECT_TRUE(a.shots.empty());
}

}  // namespace
