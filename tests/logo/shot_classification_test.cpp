// Feature vectors of the shots and the choice of classifier.
#include <gtest/gtest.h>

#include "core/RecordingAnalyzer.h"
#include "logo/ShotClassification.h"

namespace {

ShotRecord MakeShot(int32_t position, int32_t length, int32_t borderClass) {
  ShotRecord r;
  r.position = position;
  r.length = length;
  r.borderClass = borderClass;
  return r;
}

BorderClass MakeClass(int firstShot, int lastShot, int frames) {
  BorderClass c;
  c.firstShot = firstShot;
  c.lastShot = lastShot;
  c.frames = frames;
  return c;
}

TEST(ShotFeatures, OwnFeatures) {
  // Class 0: shots 0..1 (frames 900 .. 1199, 300 frames); class 1: shot 2, 0 frames.
  std::vector<ShotRecord> shots = {MakeShot(900, 100, 0), MakeShot(1000, 50, 0), MakeShot(1050, 0, 1)};
  shots[1].shotFrequency = 0.25;
  shots[1].alphaLogoMatch = 0.75;
  shots[1].motion = 3.5;
  shots[0].edgeLogoMatch = 0.4;
  shots[1].edgeLogoMatch = 0.5;
  shots[2].edgeLogoMatch = 0.6;
  const std::vector<BorderClass> classes = {MakeClass(0, 1, 300), MakeClass(2, 2, 0)};
  ShotClassifier classifier;
  BuildFeatureVectors(classifier, shots, classes, 0.5);
  ASSERT_EQ(classifier.featureVectors.size(), 3u);
  const FeatureVector& f = classifier.featureVectors[1];
  EXPECT_EQ(f[0], 300.0);
  EXPECT_EQ(f[1], 0.25);
  EXPECT_EQ(f[2], 0.75);
  EXPECT_EQ(f[3], 0.0) << "a match equal to the threshold is not below it";
  EXPECT_EQ(f[4], 1.0 / 7500.0) << "d = 1000 + 25 - 900 - 150 = -25, y = 25 * 300";
  EXPECT_EQ(f[5], 3.5);
  EXPECT_EQ(classifier.featureVectors[0][3], 1.0);
  EXPECT_EQ(classifier.featureVectors[2][3], 0.0);
  // Shot 0: d = 900 + 50 - 900 - 150 = -100; shot 2's class has no frames.
  EXPECT_EQ(classifier.featureVectors[0][4], 1.0 / 30000.0);
  EXPECT_EQ(classifier.featureVectors[2][4], 10000000.0);
}

TEST(ShotFeatures, CentreOfTheClass) {
  struct Case {
    int32_t position, length, classFrames;
    double expected;
  };
  // One class starting at frame 0; the shot is the class's second.
  const Case cases[] = {
      {100, 100, 300, 10000000.0},  // 100 + 50 - 0 - 150 = 0
      {100, 101, 300, 10000000.0},  // halves truncate: 101 / 2 = 50
      {100, 104, 300, 1.0 / 600.0},  // d = 2
      {100, 100, 301, 10000000.0},  // 301 / 2 = 150
  };
  for (const Case& c : cases) {
    std::vector<ShotRecord> shots = {MakeShot(0, c.position, 0), MakeShot(c.position, c.length, 0)};
    ShotClassifier classifier;
    BuildFeatureVectors(classifier, shots, {MakeClass(0, 1, c.classFrames)}, 0.0);
    EXPECT_EQ(classifier.featureVectors[1][4], c.expected) << c.length << " " << c.classFrames;
  }
}

TEST(ShotFeatures, NeighboursAndEnds) {
  std::vector<ShotRecord> shots;
  for (int i = 0; i < 3; ++i) {
    shots.push_back(MakeShot(i * 100, 100, 0));
    shots.back().motion = i + 1;  // feature 6
  }
  ShotClassifier classifier;
  BuildFeatureVectors(classifier, shots, {MakeClass(0, 2, 300)}, 0.0);
  const auto& v = classifier.featureVectors;
  ASSERT_EQ(v.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const int previous = i > 0 ? i - 1 : i, next = i < 2 ? i + 1 : i;
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(v[size_t(i)][size_t(6 + k)], v[size_t(previous)][size_t(k)]) << i << " " << k;
      EXPECT_EQ(v[size_t(i)][size_t(12 + k)], v[size_t(next)][size_t(k)]) << i << " " << k;
    }
  }
  EXPECT_EQ(v[1][11], 1.0);
  EXPECT_EQ(v[1][17], 3.0);

  // A single shot repeats its own features on both sides.
  shots.resize(1);
  BuildFeatureVectors(classifier, shots, {}, 0.0);
  ASSERT_EQ(v.size(), 1u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(v[0][size_t(6 + k)], v[0][size_t(k)]);
    EXPECT_EQ(v[0][size_t(12 + k)], v[0][size_t(k)]);
  }
}

TEST(ShotFeatures, WithoutBorderClassesTheRecordingIsOneClass) {
  // Fewer than 3 shots leave every border class at -1 and no classes at all.
  std::vector<ShotRecord> shots = {MakeShot(0, 1000, -1), MakeShot(1000, 500, -1)};
  ShotClassifier classifier;
  BuildFeatureVectors(classifier, shots, {}, 0.0);
  ASSERT_EQ(classifier.featureVectors.size(), 2u);
  EXPECT_EQ(classifier.featureVectors[0][0], 1500.0);
  EXPECT_EQ(classifier.featureVectors[0][4], 1.0 / (250.0 * 1500.0));  // 0 + 500 - 0 - 750
  EXPECT_EQ(classifier.featureVectors[1][4], 1.0 / (500.0 * 1500.0));  // 1000 + 250 - 750

  BuildFeatureVectors(classifier, {}, {}, 0.0);
  EXPECT_TRUE(classifier.featureVectors.empty());
}

TEST(ShotClassification, ChoiceOfClassifier) {
  struct Case {
    bool analyzelogo, logoPresent, forceLogoMatching;
    bool logoClassifierUsed;
  };
  const Case cases[] = {
      {true, true, false, true},   {true, false, false, false}, {true, false, true, true},
      {false, true, false, false}, {false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.analyzelogo << c.logoPresent << c.forceLogoMatching);
    RecordingAnalyzer analyzer;
    // The logo classifier calls every shot a commercial, the other none.
    WeakClassifier always;
    always.weight = 1.0;
    analyzer.logoClassifier.weakClassifiers = {always};
    analyzer.settings.analyzelogo = c.analyzelogo;
    analyzer.settings.forceLogoMatching = c.forceLogoMatching;
    analyzer.logoPresent = c.logoPresent;
    analyzer.shots = {MakeShot(0, 100, -1), MakeShot(100, 100, -1)};
    ClassifyShots(analyzer);
    for (const ShotRecord& s : analyzer.shots) EXPECT_EQ(s.isCommercial, c.logoClassifierUsed);
    EXPECT_EQ(analyzer.logoPresent, c.logoPresent || c.forceLogoMatching);
    EXPECT_TRUE(analyzer.logoClassifier.featureVectors.empty());
    EXPECT_TRUE(analyzer.noLogoClassifier.featureVectors.empty());
  }
}

TEST(ShotClassification, DecidesPerShotOnItsFeatures) {
  RecordingAnalyzer analyzer;
  // Commercial when the shot frequency (feature 2) is above 0.5.
  WeakClassifier fast;
  fast.weight = 1.0;
  fast.tests = {{2, 0.5, 1}};
  analyzer.logoClassifier.weakClassifiers = {fast};
  for (double frequency : {0.1, 0.9, 0.5, 0.6}) {
    analyzer.shots.push_back(MakeShot(int32_t(analyzer.shots.size()) * 100, 100, -1));
    analyzer.shots.back().shotFrequency = frequency;
  }
  ClassifyShots(analyzer);
  std::vector<bool> flags;
  for (const ShotRecord& s : analyzer.shots) flags.push_back(s.isCommercial);
  EXPECT_EQ(flags, (std::vector<bool>{false, true, false, true}));

  analyzer.shots.clear();
  ClassifyShots(analyzer);  // nothing to classify, nothing to fail
}

}  // namespace
