// From classified shots to merged commercial intervals and "result.txt".
#include <gtest/gtest.h>

#include <filesystem>

#include "core/RecordingAnalyzer.h"
#include "decision/CommercialIntervals.h"
#include "output/ResultFile.h"
#include "tests/support/MemorySource.h"
#include "tests/support/TestPaths.h"
#include "mediatypes/tzColorType.h"

namespace {

// Table row with just the ShotRecord fields that MakeShots sets. Nothing checks the rows, so the
// tables themselves keep each position equal to the previous position plus its length.
struct Shot {
  int32_t position, length;
  bool commercial;
};

std::vector<ShotRecord> MakeShots(std::initializer_list<Shot> list) {
  std::vector<ShotRecord> shots;
  for (const Shot& s : list) {
    ShotRecord r;
    r.position = s.position;
    r.length = s.length;
    r.isCommercial = s.commercial;
    shots.push_back(r);
  }
  return shots;
}

// Shots that give commercial runs exactly over the given frame ranges, with a programme shot
// between runs and two at the end (a run still open at the second-to-last shot would reach
// the end of the recording).
std::vector<ShotRecord> ShotsForRuns(std::initializer_list<CommercialInterval> runs, int32_t frameCount) {
  std::vector<ShotRecord> shots;
  int32_t at = 0;
  // Appends a shot from `at` up to but not including `end`. An empty stretch is skipped, so a run
  // starting at frame 0 gets no zero-length programme shot before it. Runs must come in ascending
  // order, since an `end` behind `at` is dropped silently.
  auto add = [&](int32_t end, bool commercial) {
    if (end <= at) return;
    ShotRecord r;
    r.position = at;
    r.length = end - at;
    r.isCommercial = commercial;
    shots.push_back(r);
    at = end;
  };
  for (const CommercialInterval& run : runs) {
    add(run.first, false);
    // Intervals include their last frame while shots end exclusively, hence the + 1: {100, 799}
    // becomes a shot at position 100 of length 700.
    add(run.second + 1, true);
  }
  add(frameCount - 1, false);
  add(frameCount, false);
  return shots;
}

// Run detection on hand-built shots. In the open-run case the shot at 500 is still commercial at
// the second-to-last entry, so its run extends to 1499 although the last shot is programme; 500 -
// 399 = 101 then joins it to the first run, giving {100, 1499}.
TEST(CommercialIntervals, RunsOfShots) {
  struct Case {
    const char* name;
    std::vector<ShotRecord> shots;
    int32_t frameCount;
    std::vector<CommercialInterval> expected;
  };
  const Case cases[] = {
      {"one run of two shots",
       MakeShots({{0, 100, false}, {100, 300, true}, {400, 400, true}, {800, 400, false}, {1200, 300, false}}),
       1500,
       {{100, 799}}},
      {"one shot of 300 frames",
       MakeShots({{0, 100, false}, {100, 300, true}, {400, 400, false}, {800, 400, false}, {1200, 300, false}}),
       1500,
       {{100, 399}}},
      {"one shot of 200 frames is too short",
       MakeShots({{0, 100, false}, {100, 200, true}, {300, 500, false}, {800, 400, false}, {1200, 300, false}}),
       1500,
       {}},
      {"a run open at the second-to-last shot ends with the recording",
       MakeShots({{0, 100, false}, {100, 300, true}, {400, 100, false}, {500, 600, true}, {1100, 400, false}}),
       1500,
       {{100, 1499}}},
      {"the last shot's own flag is never read",
       MakeShots({{0, 1000, false}, {1000, 500, true}}),
       1500,
       {}},
      {"no shots", {}, 0, {}},
      {"a single commercial shot", MakeShots({{0, 5000, true}}), 5000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindCommercialIntervals(c.shots, c.frameCount), c.expected);
  }
}

// A gap is the next run's first frame minus the previous run's last: 600 - 399 = 201. Dropping has
// to come between the narrow merge (250) and the wide one (1000). With {0, 999}, {1300, 1400},
// {2600, 3999}, the 101-frame run is 301 away from the first; merging widely before dropping would
// stretch that first break to 1400.
TEST(CommercialIntervals, MergingAndDropping) {
  struct Case {
    const char* name;
    // Each list refers to a backing array that lives as long as `cases`, because the array is
    // initialized directly with braces. Moving the cases into a std::vector would leave these
    // lists dangling.
    std::initializer_list<CommercialInterval> runs;
    std::vector<CommercialInterval> expected;
  };
  const Case cases[] = {
      {"gap 201 below 250 merges", {{100, 399}, {600, 899}}, {{100, 899}}},
      {"gap 901 below 1000 merges after dropping", {{1000, 1999}, {2900, 3999}}, {{1000, 3999}}},
      {"gap exactly 1000 stays apart", {{1000, 1999}, {2999, 3999}}, {{1000, 1999}, {2999, 3999}}},
      {"a short run between two long ones is dropped",
       {{0, 999}, {1300, 1400}, {2600, 3999}},
       {{0, 999}, {2600, 3999}}},
      {"two short runs merged across a small gap survive", {{100, 249}, {400, 500}}, {{100, 500}}},
      // What counts is the frames of commercial shots, not the span they are merged into.
      {"two short runs falling short together are dropped", {{100, 199}, {400, 499}}, {}},
      {"three blips reach it together", {{0, 99}, {300, 399}, {600, 699}}, {{0, 699}}},
      {"length exactly 250 survives", {{100, 350}}, {{100, 350}}},
      {"length 249 is dropped", {{100, 349}}, {}},
      {"a chain merges into one", {{0, 299}, {500, 799}, {1000, 1299}}, {{0, 1299}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindCommercialIntervals(ShotsForRuns(c.runs, 10000), 10000), c.expected);
  }
}

// Break edges move onto the black (or, without black, the silent) frames that mark them:
// a start onto the first frame of the run, an end onto its last. At 25 frames per second the
// reach is 38 frames (1.5 s) and a move at most 76.
TEST(CommercialIntervals, EdgesSnapToBlackAndSilentRuns) {
  using List = std::vector<CommercialInterval>;
  struct Case {
    const char* name;
    CommercialInterval run;  // the classified interval
    List black, silent;
    List expected;
  };
  const Case cases[] = {
      {"black run just before the start and just after the end", {1000, 2999}, {{990, 999}, {3000, 3007}}, {},
       {{990, 3007}}},
      {"start late and end early by a second", {1025, 2975}, {{990, 999}, {3000, 3007}}, {}, {{990, 3007}}},
      {"start early, run inside the break", {1000, 2999}, {{1030, 1035}}, {}, {{1030, 2999}}},
      {"runs beyond the reach stay unused", {1000, 2999}, {{950, 961}, {3039, 3045}}, {}, {{1000, 2999}}},
      {"the nearest of two runs", {1000, 2999}, {{965, 970}, {1010, 1012}}, {}, {{1010, 2999}}},
      {"a long run that would move the edge too far", {1000, 2999}, {{900, 999}}, {}, {{1000, 2999}}},
      {"silence only", {1000, 2999}, {}, {{992, 1003}, {2990, 3001}}, {{992, 3001}}},
      {"black wins over silence", {1000, 2999}, {{1005, 1009}}, {{995, 1001}}, {{1005, 2999}}},
      {"no cues", {1000, 2999}, {}, {}, {{1000, 2999}}},
      {"a break that starts and ends the recording keeps its edges", {0, 9999}, {{1, 8}, {9990, 9998}}, {},
       {{0, 9999}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameCues cues;
    cues.black.assign(10000, 0);
    // Cue ranges include their last frame, so the end iterator is one past `b`.
    for (auto [a, b] : c.black) std::fill(cues.black.begin() + a, cues.black.begin() + b + 1, uint8_t(1));
    // Without silent ranges both sound vectors stay empty, so those cases run on black alone.
    if (!c.silent.empty()) {
      cues.silent.assign(10000, 0);
      cues.loudness.assign(10000, -20.0f);
      for (auto [a, b] : c.silent) std::fill(cues.silent.begin() + a, cues.silent.begin() + b + 1, uint8_t(1));
    }
    // A break that reaches the end: the second-to-last shot is commercial.
    const std::vector<ShotRecord> shots =
        c.run.second == 9999 ? MakeShots({{0, 9998, true}, {9998, 2, false}}) : ShotsForRuns({c.run}, 10000);
    // The run {0, 9999} needs its own shot list: ShotsForRuns would turn it into a single
    // commercial shot covering all 10000 frames, and a lone shot yields no interval.
    EXPECT_EQ(FindCommercialIntervals(shots, 10000, cues), c.expected);
  }
}

// Scores count distinct frames inside the recording. {100, 160} and {150, 199} hold 61 + 50 frames
// but count as 100, and {-50, 10} with {990, 2000} is clipped to 11 + 10 = 21. With no
// denominator, recall is 1, while precision is 1 only if there was nothing to find.
TEST(CommercialIntervals, FrameScoresAgainstTheTruth) {
  using List = std::vector<CommercialInterval>;
  struct Case {
    const char* name;
    List found, truth;
    // Expected counts in frames; the trailing underscore keeps them apart from the interval lists
    // `truth` and `found`.
    long truePositive, truth_, found_;
    double precision, recall;
  } cases[] = {
      {"exact", {{100, 199}}, {{100, 199}}, 100, 100, 100, 1.0, 1.0},
      {"half overlap", {{150, 249}}, {{100, 199}}, 50, 100, 100, 0.5, 0.5},
      {"overlapping found intervals count each frame once", {{100, 160}, {150, 199}}, {{100, 199}}, 100, 100, 100,
       1.0, 1.0},
      {"clipped to the recording", {{-50, 10}, {990, 2000}}, {{0, 999}}, 21, 1000, 21, 1.0, 0.021},
      {"nothing found, something true", {}, {{0, 99}}, 0, 100, 0, 0.0, 0.0},
      {"nothing found, nothing true", {}, {}, 0, 0, 0, 1.0, 1.0},
      {"found without truth", {{0, 99}}, {}, 0, 0, 100, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameCounts counts = ScoreIntervals(c.found, c.truth, 1000);
    EXPECT_EQ(counts.truePositive, c.truePositive);
    EXPECT_EQ(counts.truth, c.truth_);
    EXPECT_EQ(counts.found, c.found_);
    EXPECT_DOUBLE_EQ(counts.Precision(), c.precision);
    EXPECT_DOUBLE_EQ(counts.Recall(), c.recall);
  }
  FrameCounts sum = ScoreIntervals({{0, 99}}, {{50, 149}}, 1000);
  // Adding sums the raw counts: 50 + 100 true positives against 200 true and 200 found frames, so
  // precision, recall and F1 are all 0.75.
  sum += ScoreIntervals({{0, 99}}, {{0, 99}}, 1000);
  EXPECT_EQ(sum.truePositive, 150);
  EXPECT_DOUBLE_EQ(sum.F1(), 0.75);
}

struct ResultFixture : ::testing::Test {
  void SetUp() override {
    dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    analyzer.UseSource(&source);
    // The trailing slash is needed because the file name is appended directly to this string.
    analyzer.inputDirectory = dir.string() + "/";
  }
  std::filesystem::path dir;
  // The analyzer is handed a pointer to this source, so it is declared first and destroyed last.
  // Its paint callback draws nothing, as the tests set the shots by hand; the 3000 frames match
  // the count given to ShotsForRuns.
  MemorySource source{16, 16, 3000, tzColorType::YV12, [](int, uint8_t*, int, int) {}};
  RecordingAnalyzer analyzer;
};

TEST_F(ResultFixture, WritesPrintsAndKeepsTheIntervals) {
  // Both runs exceed the minimum length and lie 2000 - 799 = 1201 apart, so they come through
  // merging unchanged.
  analyzer.shots = ShotsForRuns({{100, 799}, {2000, 2499}}, 3000);
  FindCommercialIntervals(analyzer);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(WriteResult(analyzer));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "commercial interval: 100 - 799\ncommercial interval: 2000 - 2499\n");
  EXPECT_EQ(ReadFileText(dir / "result.txt"),
            ReadFileText(SourceDir() / "tests/data/golden/two-intervals/result.txt"));
  // Writing must leave the analyzer's intervals as they were.
  EXPECT_EQ(analyzer.commercialIntervals, (std::vector<CommercialInterval>{{100, 799}, {2000, 2499}}));
}

TEST_F(ResultFixture, NoCommercialGivesAnEmptyFileAndNoOutput) {
  analyzer.shots = ShotsForRuns({}, 3000);
  {
    // A result from an earlier run is planted first, so the test fails if an empty outcome leaves
    // the old file untouched.
    std::FILE* old = std::fopen((dir / "result.txt").c_str(), "w");
    std::fputs("1 - 2000\n", old);
    std::fclose(old);
  }
  FindCommercialIntervals(analyzer);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(WriteResult(analyzer));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Checked separately from the content: an empty result still has to leave a file behind.
  EXPECT_TRUE(std::filesystem::exists(dir / "result.txt"));
  EXPECT_EQ(ReadFileText(dir / "result.txt"), ReadFileText(SourceDir() / "tests/data/golden/no-intervals/result.txt"));
}

TEST_F(ResultFixture, UncreatableFileIsReportedAndTheIntervalsAreKept) {
  // The "missing" folder is not created, so opening the file fails; the empty last component gives
  // the path its trailing separator.
  analyzer.inputDirectory = (dir / "missing" / "").string();
  analyzer.shots = ShotsForRuns({{100, 799}}, 3000);
  FindCommercialIntervals(analyzer);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteResult(analyzer));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The intervals are printed even when the file cannot be created.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "commercial interval: 100 - 799\n");
  EXPECT_EQ(err, "Error when writing file \"" + analyzer.inputDirectory + "result.txt\": No such file or directory\n");
  EXPECT_EQ(analyzer.commercialIntervals.size(), 1u);
}

}  // namespace
