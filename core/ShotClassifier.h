#pragma once
#include <array>
#include <string>
#include <vector>

// One test on one feature: passes when polarity*threshold < polarity*value.
struct ThresholdTest {
  int feature = 0;  // 1-based feature number, 1..kFeatureCount
  double threshold = 0.0;
  int polarity = 0;
};

// One voter: all its tests must pass for a vote of +1. A voter without tests therefore
// always votes +1 and acts as a constant bias of the weighted sum.
struct WeakClassifier {
  std::vector<ThresholdTest> tests;
  double weight = 0.0;
};

// Features 1..18 describe a shot by its border class, cut density, logo match, closeness to
// its class centre and motion, and the same of its two neighbours; 19..33 add the black
// frames and silence at its edges, its loudness, cut density and motion against the
// recording's, its length and the rhythm of the gaps around it; 34..35 its surroundings'
// loudness and cut density against the recording's; 36..39 how colourful, bright and tinted
// its pictures are against the recording's; 40 how much of its surroundings go without the
// channel's logo (logo/ShotClassification.h).
// A file that tests only 1..18 decides as it did before the later features existed.
constexpr int kClassicFeatureCount = 18;
constexpr int kFeatureCount = 40;
using FeatureVector = std::array<double, kFeatureCount>;

// A weighted vote of threshold tests over the features of a shot, loaded from a .clf file.
//
// The file is plain text: whitespace-separated decimal numbers, line breaks carry no meaning.
// First K, the number of weak classifiers; then K groups of a weight w, a test count m and m
// triples f t p (feature number, threshold, polarity). Counts are written as whole numbers;
// the other numbers are read with single precision, and f and p are rounded as
// floor(x + 0.5). A file that is not exactly that (a number missing or unreadable, a
// negative count, a feature number outside 1..kFeatureCount, a polarity beyond the int range, anything
// after the last group) is rejected as a whole, with the position of the first bad number in
// LastError(). Trailing numbers are refused rather than ignored because they mean the counts
// do not describe the file, so its voters cannot be trusted.
class ShotClassifier {
 public:
  // Reads a .clf file. False when it cannot be opened or is not well formed; the voters of an
  // earlier load are then kept, and LastError() says what is wrong and where, as one line
  // "<file>: number <n> (line <l>, column <c>): expected <what>, found <text>".
  bool Load(const char* path);
  // True (commercial) when the weighted vote over `features` (kFeatureCount values) is above 0.
  bool Evaluate(const double* features) const;
  // +1 when every test of `weak` passes on `features`, else -1.
  static int EvaluateWeak(const WeakClassifier& weak, const double* features);

  // Empty after a successful Load.
  const std::string& LastError() const { return lastError; }

  std::vector<WeakClassifier> weakClassifiers;
  std::vector<FeatureVector> featureVectors;  // scratch of the shot classification

 private:
  std::string lastError;
};
