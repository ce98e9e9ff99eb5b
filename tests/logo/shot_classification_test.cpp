// Feature vectors of the shots and the choice of classifier.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "core/RecordingAnalyzer.h"
#include "logo/ShotClassification.h"
#include "tests/support/TestPaths.h"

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

// A spot of 10 s (shot 2) between two black gaps of 6 frames (shots 1 and 3), in programme
// (shots 0 and 4); 25 frames per second. The gaps start 256 frames apart: 10 s within 0.4 s.
struct SpotFixture {
  std::vector<ShotRecord> shots = {MakeShot(0, 1000, -1), MakeShot(1000, 6, -1), MakeShot(1006, 250, -1),
                                   MakeShot(1256, 6, -1), MakeShot(1262, 1738, -1)};
  FrameCues cues;
  SpotFixture(bool audio) {
    const double frequency[] = {0.1, 0.0, 0.5, 0.0, 0.1};
    for (size_t i = 0; i < shots.size(); ++i) shots[i].shotFrequency = frequency[i];
    cues.black.assign(3000, 0);
    std::fill_n(cues.black.begin() + 1000, 6, uint8_t(1));
    std::fill_n(cues.black.begin() + 1256, 6, uint8_t(1));
    if (audio) {
      cues.silent.assign(3000, 0);
      cues.loudness.assign(3000, -20.0f);
      for (int f = 998; f <= 1007; ++f) cues.silent[size_t(f)] = 1, cues.loudness[size_t(f)] = -120.0f;
      for (int f = 1256; f <= 1261; ++f) cues.silent[size_t(f)] = 1, cues.loudness[size_t(f)] = -120.0f;
    }
  }
};

TEST(ShotFeatures, BlackSilenceLoudnessRelativeAndRhythm) {
  for (bool audio : {false, true}) {
    SCOPED_TRACE(audio ? "with audio" : "without audio");
    SpotFixture fixture(audio);
    ShotClassifier classifier;
    BuildFeatureVectors(classifier, fixture.shots, {}, 0.0, fixture.cues);
    ASSERT_EQ(classifier.featureVectors.size(), 5u);
    const FeatureVector& spot = classifier.featureVectors[2];
    EXPECT_EQ(spot[18], 6.0) << "black in frames 981..1007";
    EXPECT_EQ(spot[19], 6.0) << "black in frames 1254..1280";
    // Without audio the silence features repeat the black ones.
    EXPECT_EQ(spot[20], audio ? 10.0 : 6.0) << "silent in frames 981..1007";
    EXPECT_EQ(spot[21], 6.0);
    // Two of the spot's 250 frames are silent (clamped to -90 dB) against a median of -20.
    EXPECT_NEAR(spot[22], audio ? -2.0 * 70.0 / 250.0 : 0.0, 1e-9);
    // Length-weighted median cut density 0.1 (2738 of 3000 frames).
    EXPECT_DOUBLE_EQ(spot[23], 0.51 / 0.11);
    EXPECT_DOUBLE_EQ(spot[24], 1.0) << "motion 0 everywhere";
    EXPECT_EQ(spot[25], 10.0) << "seconds";
    EXPECT_EQ(spot[26], 1.0) << "the other gap lies 10 s away";
    EXPECT_EQ(spot[27], 2.0) << "two gaps start within a minute";
    EXPECT_EQ(spot[32], 1.0) << "and each has the other as its partner";
    // Neighbours' loudness and cut density: the black shots before and after.
    EXPECT_EQ(spot[28], classifier.featureVectors[1][22]);
    EXPECT_DOUBLE_EQ(spot[29], 0.01 / 0.11);
    EXPECT_EQ(spot[30], classifier.featureVectors[3][22]);
    EXPECT_DOUBLE_EQ(spot[31], 0.01 / 0.11);
    // The programme shot far from both gaps on its other side.
    const FeatureVector& programme = classifier.featureVectors[0];
    EXPECT_EQ(programme[18], 0.0);
    EXPECT_EQ(programme[19], 6.0);
    EXPECT_EQ(programme[26], 1.0) << "its end meets the first gap";
    EXPECT_EQ(programme[28], programme[22]) << "the first shot is its own previous";
  }

  // Gaps a spot length apart only by chance: 13 s is no multiple of 5 s.
  SpotFixture offBeat(false);
  std::fill_n(offBeat.cues.black.begin() + 1256, 6, uint8_t(0));
  std::fill_n(offBeat.cues.black.begin() + 1325, 6, uint8_t(1));
  ShotClassifier classifier;
  BuildFeatureVectors(classifier, offBeat.shots, {}, 0.0, offBeat.cues);
  EXPECT_EQ(classifier.featureVectors[2][26], 0.0);
  EXPECT_EQ(classifier.featureVectors[2][32], 0.0);
  EXPECT_EQ(classifier.featureVectors[2][27], 2.0);
}

// The shot pass lists black frames with a first entry that is no black frame, and entry k
// for video frame k + 1.
TEST(ShotFeatures, CuesFromTheShotPassList) {
  const FrameCues cues = MakeFrameCues({1, 1, 4, 9}, {}, {}, 10, 50.0);
  EXPECT_EQ(cues.black, (std::vector<uint8_t>{0, 0, 1, 0, 0, 1, 0, 0, 0, 0})) << "frame 10 is beyond the end";
  EXPECT_FALSE(cues.HasAudio());
  EXPECT_EQ(cues.Frames(1.0), 50);
  const FrameCues noRate = MakeFrameCues({1}, {0, 1}, {-20.0f, -80.0f}, 3, 0.0);
  EXPECT_EQ(noRate.framesPerSecond, 25.0);
  EXPECT_EQ(noRate.silent, (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(noRate.loudness, (std::vector<float>{-20.0f, -80.0f, -80.0f}));
}

// Features 34/35 and 40 average 23/24 and 4 over the frames from 10 s (250 frames) before a
// shot to 10 s after it, each shot weighted by its frames inside that span.
TEST(ShotFeatures, SurroundingLoudnessCutsAndLogo) {
  // Shots of 100 frames except one of 400; the loud shot 3 stands alone among quiet ones.
  std::vector<ShotRecord> shots;
  const int32_t lengths[] = {100, 100, 100, 100, 100, 100, 400, 100};
  int32_t at = 0;
  for (int32_t length : lengths) {
    shots.push_back(MakeShot(at, length, -1));
    at += length;
  }
  std::vector<FeatureVector> vectors(shots.size());
  for (size_t i = 0; i < vectors.size(); ++i) {
    vectors[i][22] = i == 3 ? 6.0 : 0.0;
    vectors[i][23] = double(i);
    vectors[i][3] = i >= 6 ? 1.0 : 0.0;  // the logo is missing from frame 600 on
  }
  AddSurroundingFeatures(vectors, shots, 25.0);
  struct Case {
    size_t shot;
    double loudness, cuts, noLogo;
  };
  const Case cases[] = {
      // Shot 0 (frames 0-99): span 0..349, shots 0-2 whole and 50 frames of shot 3.
      {0, 6.0 * 50 / 350, (0.0 * 100 + 100 + 200 + 3 * 50) / 350, 0.0},
      // Shot 3 (300-399): span 50..649, 50 frames of shots 0 and 6, shots 1-5 whole.
      {3, 6.0 * 100 / 600, (0.0 * 50 + 100 + 200 + 300 + 400 + 500 + 6 * 50) / 600, 50.0 / 600},
      // Shot 6 (600-999): span 350..1249; shot 3 has 50 frames in it, shot 7 (1000-1099) all.
      {6, 6.0 * 50 / 750, (3.0 * 50 + 400 + 500 + 6 * 400 + 7 * 100) / 750, 500.0 / 750},
      // The last shot: span 750..1099.
      {7, 0.0, (6.0 * 250 + 7 * 100) / 350, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    EXPECT_NEAR(vectors[c.shot][33], c.loudness, 1e-12);
    EXPECT_NEAR(vectors[c.shot][34], c.cuts, 1e-12);
    EXPECT_NEAR(vectors[c.shot][39], c.noLogo, 1e-12);
  }
  // The span follows the frame rate: at 50 fps 10 s reach 500 frames, so shot 0 sees shots 0-5.
  AddSurroundingFeatures(vectors, shots, 50.0);
  EXPECT_NEAR(vectors[0][33], 6.0 * 100 / 600, 1e-12);
  // A shot list of one shot measures that shot alone.
  std::vector<FeatureVector> one(1);
  one[0][22] = -3.0;
  one[0][23] = 2.0;
  one[0][3] = 1.0;
  AddSurroundingFeatures(one, {MakeShot(0, 10, -1)}, 25.0);
  EXPECT_EQ(one[0][33], -3.0);
  EXPECT_EQ(one[0][34], 2.0);
  EXPECT_EQ(one[0][39], 1.0);
}

// Features 36-39: a colourful, bright spot of another tint among grey programme, and a shot
// whose pictures have no chroma; frames left unmeasured count for nothing.
TEST(ShotFeatures, ColourBrightnessAndTint) {
  // Programme 0-599 and 850-1499, the spot 600-849 (and shot 3, 1500-1599, without chroma).
  std::vector<ShotRecord> shots = {MakeShot(0, 600, -1), MakeShot(600, 250, -1), MakeShot(850, 650, -1),
                                   MakeShot(1500, 100, -1)};
  FrameCues cues;
  cues.looks.assign(1600, FrameLook{80.0f, 9.0f, 2.0f, -3.0f});
  for (int f = 600; f < 850; ++f) cues.looks[size_t(f)] = {150.0f, 39.0f, -20.0f, 25.0f};
  for (int f = 1500; f < 1600; ++f) cues.looks[size_t(f)].colour = cues.looks[size_t(f)].u = NAN;
  cues.looks[0] = FrameLook{};  // the frame no pass reads
  cues.looks[601].luma = NAN;
  ShotClassifier classifier;
  BuildFeatureVectors(classifier, shots, {}, 0.0, cues);
  const auto& v = classifier.featureVectors;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_DOUBLE_EQ(v[1][35], 40.0 / 10.0) << "median colour 9: 1249 of 1499 measured frames";
  EXPECT_DOUBLE_EQ(v[1][36], 70.0);
  EXPECT_NEAR(v[1][37], std::hypot(22.0, 28.0), 1e-5);
  EXPECT_DOUBLE_EQ(v[0][35], 1.0);
  EXPECT_DOUBLE_EQ(v[0][36], 0.0);
  EXPECT_DOUBLE_EQ(v[0][37], 0.0);
  // No chroma: neutral colour and tint, but its brightness counts.
  EXPECT_DOUBLE_EQ(v[3][35], 1.0);
  EXPECT_DOUBLE_EQ(v[3][37], 0.0);
  EXPECT_DOUBLE_EQ(v[3][36], 0.0);
  // 39: feature 36 over 10 s around the shot; shot 2 (850-1499) sees 250 spot frames and
  // 600 + 250 programme frames in 600..1599 (the chroma-less shot counting 1).
  EXPECT_NEAR(v[2][38], (250 * 4.0 + 650 * 1.0 + 100 * 1.0) / 1000.0, 1e-12);
  // Without looks every shot is neutral.
  BuildFeatureVectors(classifier, shots, {}, 0.0, FrameCues{});
  EXPECT_EQ(classifier.featureVectors[1][35], 1.0);
  EXPECT_EQ(classifier.featureVectors[1][36], 0.0);
  EXPECT_EQ(classifier.featureVectors[1][37], 0.0);
}

// A classifier that tests only the first 18 features (tests/data/classic: the classifiers
// shipped before the later features existed) decides exactly as before: the first 18 values
// are the same bits whether or not the cues are there, and so is every vote.
TEST(ShotFeatures, ClassicClassifiersDecideAsBefore) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // Border classes of 3 to 60 shots of 5 to 150 frames, values in the ranges the shipped
  // classifiers test.
  std::vector<ShotRecord> shots;
  std::vector<BorderClass> classes;
  int32_t at = 0;
  while (shots.size() < 400) {
    const int first = int(shots.size()), count = 3 + int(u(rng) * 57);
    int frames = 0;
    for (int i = 0; i < count; ++i) {
      shots.push_back(MakeShot(at, 5 + int32_t(u(rng) * 145), int32_t(classes.size())));
      shots.back().shotFrequency = 1.5 * u(rng);
      shots.back().motion = 0.5 * u(rng);
      shots.back().edgeLogoMatch = u(rng);
      shots.back().alphaLogoMatch = u(rng);
      at += shots.back().length;
      frames += shots.back().length;
    }
    classes.push_back(MakeClass(first, first + count - 1, frames));
  }
  FrameCues cues;
  cues.black.assign(size_t(at), 0);
  cues.silent.assign(size_t(at), 0);
  cues.loudness.assign(size_t(at), -30.0f);
  for (int32_t f = 0; f < at; ++f) {
    cues.black[size_t(f)] = u(rng) < 0.02;
    cues.silent[size_t(f)] = u(rng) < 0.05;
    cues.loudness[size_t(f)] = float(-60.0 * u(rng));
  }
  ShotClassifier plain, withCues;
  BuildFeatureVectors(plain, shots, classes, 0.5);
  BuildFeatureVectors(withCues, shots, classes, 0.5, cues);
  ASSERT_EQ(plain.featureVectors.size(), shots.size());
  for (size_t i = 0; i < shots.size(); ++i)
    ASSERT_EQ(std::memcmp(plain.featureVectors[i].data(), withCues.featureVectors[i].data(),
                          kClassicFeatureCount * sizeof(double)), 0) << "shot " << i;

  for (const char* file : {"logo.clf", "nologo.clf"}) {
    SCOPED_TRACE(file);
    ShotClassifier classic;
    ASSERT_TRUE(classic.Load((SourceDir() / "tests" / "data" / "classic" / file).c_str())) << classic.LastError();
    for (const WeakClassifier& w : classic.weakClassifiers)
      for (const ThresholdTest& t : w.tests) ASSERT_LE(t.feature, kClassicFeatureCount);
    int commercial = 0;
    for (size_t i = 0; i < shots.size(); ++i) {
      // The same bits of the vote sum, built in the same order, on either vector.
      double sumPlain = 0, sumCues = 0;
      for (const WeakClassifier& w : classic.weakClassifiers) {
        sumPlain += ShotClassifier::EvaluateWeak(w, plain.featureVectors[i].data()) * w.weight;
        sumCues += ShotClassifier::EvaluateWeak(w, withCues.featureVectors[i].data()) * w.weight;
      }
      ASSERT_EQ(std::memcmp(&sumPlain, &sumCues, sizeof sumPlain), 0) << "shot " << i;
      ASSERT_EQ(classic.Evaluate(plain.featureVectors[i].data()), classic.Evaluate(withCues.featureVectors[i].data()));
      commercial += classic.Evaluate(withCues.featureVectors[i].data());
    }
    EXPECT_GT(commercial, 0) << "the data reach both decisions";
    EXPECT_LT(commercial, int(shots.size()));
  }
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
