// Border classes: runs of shots with the same framing and their statistics.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/RecordingAnalyzer.h"
#include "decision/BorderClasses.h"
#include "tests/support/TestPaths.h"

namespace {

// One confidence serves all four sides. The default of 50 is high enough for a side to count in
// the grouping below, where 8 is not.
BorderInfo Borders(int top, int bottom, int left, int right, int confidence = 50) {
  BorderInfo b;
  b.top = int16_t(top);
  b.bottom = int16_t(bottom);
  b.left = int16_t(left);
  b.right = int16_t(right);
  b.topConfidence = b.bottomConfidence = b.leftConfidence = b.rightConfidence = confidence;
  return b;
}

// The result is the number of sides that agree, 0 to 4. Two non-negative depths agree up to 3
// lines apart: 7 and 4 do, 8 and 4 do not. With a negative depth a wider gap still passes: -14
// agrees with 4, and -15 is the first that does not.
TEST(BorderClasses, CompareBorders) {
  struct Case {
    int a, b;
    bool agree;
  };
  const Case cases[] = {
      {-5, 4, true}, {7, 4, true}, {8, 4, false}, {4, 7, true}, {0, 0, true},
      {-14, 4, true}, {-15, 4, false}, {-20, -12, true}, {-20, -9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
    // The same pair on each side in turn, the other sides equal.
    EXPECT_EQ(CompareBorders(Borders(c.a, 0, 0, 0), Borders(c.b, 0, 0, 0)), c.agree ? 4 : 3);
    EXPECT_EQ(CompareBorders(Borders(0, c.a, 0, 0), Borders(0, c.b, 0, 0)), c.agree ? 4 : 3);
    EXPECT_EQ(CompareBorders(Borders(0, 0, c.a, 0), Borders(0, 0, c.b, 0)), c.agree ? 4 : 3);
    EXPECT_EQ(CompareBorders(Borders(0, 0, 0, c.a), Borders(0, 0, 0, c.b)), c.agree ? 4 : 3);
  }
  EXPECT_EQ(CompareBorders(Borders(0, 0, 0, 0), Borders(20, 20, 20, 20)), 0);
}

// Replaces the analyzer's shots with back-to-back shots of 100 frames, one per border set, and
// returns the class each shot got. The analyzer's borderClasses are left as they were, so stale
// entries reach ClassifyBorders.
std::vector<int> Classes(RecordingAnalyzer& analyzer, const std::vector<BorderInfo>& borders) {
  analyzer.shots.clear();
  for (size_t i = 0; i < borders.size(); ++i) {
    ShotRecord r;
    r.position = int32_t(i) * 100;
    r.length = 100;
    r.borders = borders[i];
    analyzer.shots.push_back(r);
  }
  ClassifyBorders(analyzer);
  std::vector<int> classes;
  for (const ShotRecord& s : analyzer.shots) classes.push_back(s.borderClass);
  return classes;
}

TEST(BorderClasses, Grouping) {
  const BorderInfo A = Borders(10, 10, 0, 0);
  const BorderInfo B = Borders(40, 40, 0, 0);
  // These depths are far from A on every side, so the shot would start a class of its own if its
  // confidence of 8 were ignored.
  BorderInfo unsure = Borders(70, 2, 90, 1, 8);  // no side confident enough
  // With a bottom confidence of 0 the depth of 30 must not be used. The top's 10 stands in for it,
  // which makes the shot equal to A and keeps it in class 0.
  BorderInfo topOnly = Borders(10, 30, 0, 0);
  topOnly.bottomConfidence = 0;
  BorderInfo topOnlyDeeper = Borders(25, 30, 0, 0);
  topOnlyDeeper.bottomConfidence = 0;
  struct Case {
    const char* name;
    std::vector<BorderInfo> borders;
    std::vector<int> expected;
  };
  // Position decides how much deviation is tolerated. One differing side is accepted at shots 1
  // and 2 but opens a class from shot 3 on. A lone B between A shots stays in class 0, while two B
  // shots in a row become class 1.
  const Case cases[] = {
      {"three identical shots", {A, A, A}, {0, 0, 0}},
      {"a new framing starts a class", {A, A, A, B, B}, {0, 0, 0, 1, 1}},
      {"a single deviating shot joins its neighbours", {A, A, A, B, A}, {0, 0, 0, 0, 0}},
      {"an unsure shot continues the class", {A, A, A, unsure, A}, {0, 0, 0, 0, 0}},
      {"shot 1 needs three agreeing sides only", {A, Borders(30, 10, 0, 0), A}, {0, 0, 0}},
      {"shot 2 as well", {A, A, Borders(10, 10, 0, 30)}, {0, 0, 0}},
      {"two sides differ at shot 1", {A, Borders(30, 30, 0, 0), Borders(30, 30, 0, 0)}, {0, 1, 1}},
      {"from shot 3 on all four sides must agree", {A, Borders(30, 10, 0, 0), A, Borders(10, 10, 20, 0)},
       {0, 0, 0, 1}},
      {"a side measured alone mirrors onto the other", {A, A, A, topOnly, topOnlyDeeper}, {0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAnalyzer analyzer;
    EXPECT_EQ(Classes(analyzer, c.borders), c.expected);
    // Classes are numbered from 0 without gaps, and in each case the last shot carries the highest
    // number, so that number plus one is the class count.
    int last = c.expected.back();
    EXPECT_EQ(analyzer.borderClasses.size(), size_t(last + 1));
  }
}

TEST(BorderClasses, Statistics) {
  auto dir = ScratchDir("border-classes");
  // With debugoutput on, ClassifyBorders writes the file borderclasses into the working directory,
  // so the test moves into its scratch folder first.
  ScopedWorkingDir cwd(dir);
  RecordingAnalyzer analyzer;
  analyzer.settings.debugoutput = true;
  struct Shot {
    int32_t length;
    double shotFrequency, edge;
  };
  int32_t at = 0;
  for (Shot s : {Shot{100, 1.0, 0.5}, Shot{150, 0.0, 0.5}, Shot{150, 0.0, 0.5}, Shot{0, 0.7, 0.3}}) {
    ShotRecord r;
    r.position = at;
    r.length = s.length;
    r.shotFrequency = s.shotFrequency;
    r.edgeLogoMatch = s.edge;
    // Only the last shot starts at 100 + 150 + 150 = 400. Its top alone differs, which is enough
    // at shot 3, where all four sides must agree.
    r.borders = Borders(at == 400 ? 60 : 0, 0, 0, 0);  // the empty last shot stands apart
    analyzer.shots.push_back(r);
    at += s.length;
  }
  ClassifyBorders(analyzer);
  ASSERT_EQ(analyzer.borderClasses.size(), 2u);
  const BorderClass& c = analyzer.borderClasses[0];
  EXPECT_EQ(c.firstShot, 0);
  EXPECT_EQ(c.lastShot, 2);
  EXPECT_EQ(c.frames, 400);
  // Shots are weighted by their frames: 100 * 1.0 / 400 = 0.25, where a plain mean over the three
  // shots would give 0.33. The variance is (100 * 0.75^2 + 300 * 0.25^2) / 400 = 0.1875.
  EXPECT_DOUBLE_EQ(c.shotFrequencyMean, 0.25);
  EXPECT_DOUBLE_EQ(c.shotFrequencyVariance, 0.1875);
  EXPECT_DOUBLE_EQ(c.edgeLogoMatchMean, 0.5);
  EXPECT_DOUBLE_EQ(c.edgeLogoMatchVariance, 0.0);
  // A class without frames has no weighted mean; its statistics stay 0.
  EXPECT_EQ(analyzer.borderClasses[1].frames, 0);
  EXPECT_EQ(analyzer.borderClasses[1].shotFrequencyMean, 0.0);
  // The last frame printed is start plus frames minus one, so the class without frames reads 400 -
  // 399.
  EXPECT_EQ(ReadFileText(dir / "borderclasses"),
            "class: 0; frames: 0 - 399\nfirst shot: 0; last shot: 2;\nSFMean:  0.250000; SFVariance:  0.187500\n"
            "LMMean:  0.000000; LMVariance:  0.000000\nLMCMean: 0.500000; LMCVariance: 0.000000\n\n"
            "class: 1; frames: 400 - 399\nfirst shot: 3; last shot: 3;\nSFMean:  0.000000; SFVariance:  0.000000\n"
            "LMMean:  0.000000; LMVariance:  0.000000\nLMCMean: 0.000000; LMCVariance: 0.000000\n\n");
}

// Below three shots no classification takes place: the shots keep class -1, old classes are
// dropped, and the debug file is still created, but empty.
TEST(BorderClasses, FewerThanThreeShotsGiveNoClasses) {
  auto dir = ScratchDir("border-classes-few");
  ScopedWorkingDir cwd(dir);
  for (size_t n : {0u, 1u, 2u}) {
    SCOPED_TRACE(n);
    RecordingAnalyzer analyzer;
    analyzer.settings.debugoutput = true;
    analyzer.borderClasses.resize(2);  // left over from an earlier call
    EXPECT_EQ(Classes(analyzer, std::vector<BorderInfo>(n, Borders(5, 5, 0, 0))), std::vector<int>(n, -1));
    EXPECT_TRUE(analyzer.borderClasses.empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "borderclasses"));
    EXPECT_EQ(ReadFileText(dir / "borderclasses"), "");
  }
}

}  // namespace
