#pragma once
#include <array>
#include <string>
#include <vector>

// One test on one feature: passes when polarity*threshold < polarity*value.
struct ThresholdTest {
  int feature = 0;  // 1-based feature number, 1..18
  double threshold = 0.0;
  int polarity = 0;
};

// One voter: all its tests must pass for a vote of +1.
struct WeakClassifier {
  std::vector<ThresholdTest> tests;
  double weight = 0.0;
};

constexpr int kFeatureCount = 18;
using FeatureVector = std::array<double, kFeatureCount>;

// A weighted vote of threshold tests over the 18 features of a shot, loaded from a .clf file.
class ShotClassifier {
 public:
  // Reads a .clf file. False when it cannot be opened or is not well formed; the voters of an
  // earlier load are then kept, and LastError() says what is wrong and where.
  bool Load(const char* path);
  bool Evaluate(const double* features) const;
  static int EvaluateWeak(const WeakClassifier& weak, const double* features);

  const std::string& LastError() const { return lastError; }

  std::vector<WeakClassifier> weakClassifiers;
  std::vector<FeatureVector> featureVectors;  // scratch of the shot classification

 private:
  std::string lastError;
};
