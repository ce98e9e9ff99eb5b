// Whether the logo separates programme from commercials well enough to be used.
#include <gtest/gtest.h>

#include <cmath>

#include "core/RecordingAnalyzer.h"
#include "logo/LogoDecision.h"
#include "tests/support/TestPaths.h"

namespace {

struct Shot {
  double edge;
  int32_t length;
};

bool Decide(RecordingAnalyzer& analyzer, double threshold, std::initializer_list<Shot> shots) {
  analyzer.kmeanLogoConfidence = threshold;
  analyzer.shots.clear();
  int32_t at = 0;
  for (const Shot& s : shots) {
    ShotRecord r;
    r.position = at;
    r.length = s.length;
    r.edgeLogoMatch = s.edge;
    analyzer.shots.push_back(r);
    at += s.length;
  }
  return DecideLogoPresence(analyzer);
}

TEST(LogoDecision, ConditionsAndTheirLimits) {
  struct Case {
    const char* name;
    double threshold;
    std::initializer_list<Shot> shots;
    bool expected;
  };
  const double nan = std::nan("");
  // Logo values 0.5 and 0.875 over others 0, 0, 0, 0.125 make the total variance exactly
  // eight times the variance within the groups, pooled over the shots.
  const Case cases[] = {
      {"clean separation", 0.3, {{0.75, 100}, {0.75, 100}, {0.0, 100}, {0.0, 100}}, true},
      {"total variance exactly 8 times the pooled group variance",
       0.3, {{0.5, 100}, {0.875, 100}, {0, 60}, {0, 60}, {0, 60}, {0.125, 60}}, true},
      {"groups too wide for their distance", 0.3, {{0.5, 100}, {1.0, 100}, {0.0, 100}, {0.0, 100}}, false},
      // Shots without the logo spread (promos, fades) beside a tight logo group: a real logo.
      {"a wide other group beside a tight logo group",
       0.3, {{0.75, 100}, {0.75, 100}, {0.75, 100}, {0.0, 100}, {0.25, 100}}, true},
      {"other group tight enough", 0.3, {{0.75, 100}, {0.75, 100}, {0.75, 100}, {0.0, 100}, {0.125, 100}}, true},
      {"other mean exactly 0.15", 0.3, {{0.75, 100}, {0.15, 100}}, true},
      {"other mean above 0.15", 0.3, {{0.75, 100}, {0.1501, 100}}, false},
      {"logo shots exactly 30 % of the frames", 0.3, {{0.75, 30}, {0.0, 70}}, true},
      {"logo shots below 30 %", 0.3, {{0.75, 29}, {0.0, 71}}, false},
      {"logo shots exactly 95 % of the frames", 0.3, {{0.75, 95}, {0.0, 5}}, true},
      {"logo shots above 95 %", 0.3, {{0.75, 96}, {0.0, 4}}, false},
      {"every shot a logo shot", 0.3, {{0.75, 100}, {0.5, 100}}, false},
      {"a match equal to the threshold is a logo shot", 0.75, {{0.75, 100}, {0.75, 100}, {0.0, 100}}, true},
      {"threshold not a number: all logo shots", nan, {{0.0, 100}, {0.0, 100}}, false},
      {"no shots", 0.3, {}, true},
      {"only shots of length 0", 0.3, {{0.75, 0}, {0.0, 0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAnalyzer analyzer;
    EXPECT_EQ(Decide(analyzer, c.threshold, c.shots), c.expected);
  }
}

TEST(LogoDecision, DebugFile) {
  auto dir = ScratchDir("logo-decision");
  ScopedWorkingDir cwd(dir);
  RecordingAnalyzer analyzer;
  analyzer.settings.debugoutput = true;
  EXPECT_TRUE(Decide(analyzer, 0.3, {{0.75, 100}, {0.75, 100}, {0.0, 100}, {0.0, 100}}));
  EXPECT_EQ(ReadFileText(dir / "logoRel"),
            "Mean:     0.750000 : 0.000000 / 0.375000\n"
            "Variance: 0.000000 : 0.000000 / 0.140625\n"
            "Counter:  0.500000 : 0.500000 / 1.000000\n"
            "Length:   0.500000 : 0.500000 / 1.000000\n"
            "Result:   true\n");
  // An empty group has no mean: it shows as "nan", never "-nan".
  EXPECT_FALSE(Decide(analyzer, 0.3, {{0.75, 100}}));
  EXPECT_EQ(ReadFileText(dir / "logoRel"),
            "Mean:     0.750000 : nan / 0.750000\n"
            "Variance: 0.000000 : nan / 0.000000\n"
            "Counter:  1.000000 : 0.000000 / 1.000000\n"
            "Length:   1.000000 : 0.000000 / 1.000000\n"
            "Result:   false\n");
}

TEST(LogoDecision, BlackShotsSayNothingAboutTheLogo) {
  // Structure that stays on through programme and spots matches every shot with a
  // picture; only the black gaps between spots lack it. Taken as shots without the logo
  // they made it look like one.
  auto decide = [](bool listBlack) {
    RecordingAnalyzer analyzer;
    analyzer.blackFrames = {1};
    std::initializer_list<Shot> shots = {{0.9, 300}, {0.0, 10},   {0.91, 200}, {0.0, 8},   {0.9, 250},
                                         {0.0, 12},  {0.92, 300}, {0.0, 10},   {0.9, 400}, {0.0, 300}};
    int32_t at = 0;
    for (const Shot& s : shots) {
      // Black-frame index k stands for frame k + 1.
      if (listBlack && s.edge == 0.0)
        for (int32_t f = at; f < at + s.length; ++f) analyzer.blackFrames.push_back(f - 1);
      at += s.length;
    }
    return Decide(analyzer, 0.45, shots);
  };
  EXPECT_TRUE(decide(false)) << "the black shots alone make the other group";
  EXPECT_FALSE(decide(true)) << "without them every shot with a picture is a logo shot";
}

}  // namespace
