#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ShotClassifier.h"

// Training of shot classifiers: discrete AdaBoost whose voters are single threshold tests
// (stumps) or conjunctions of two or three tests, exactly the voters a .clf file can express.

struct TrainingSample {
  FeatureVector features{};
  int label = -1;       // +1 commercial, -1 programme
  double weight = 1.0;  // base weight, e.g. the shot's length in frames
  int group = 0;        // recording the sample comes from (cross-validation folds)
};

struct BoostOptions {
  int rounds = 60;
  // Features the voters may test (1-based numbers); empty means all 18.
  std::vector<int> allowedFeatures;
  int thresholdCandidates = 128;  // quantile positions tried per feature
  int conjunctionSeeds = 6;       // best stumps extended by a second test (half as many by a third)
  bool allowConjunctions = true;
  int maxTests = 2;  // tests per conjunction, at most 3
  // Each voter's weight is the AdaBoost weight times this factor (0 < shrinkage <= 1). Smaller
  // steps let later voters correct earlier ones instead of memorising single shots.
  double shrinkage = 1.0;
};

// Trains a classifier on the samples. The thresholds and weights are rounded to single
// precision while training, so the result behaves exactly as it will when loaded from a file.
std::vector<WeakClassifier> TrainBoosted(const std::vector<TrainingSample>& samples, const BoostOptions& options);

// Weighted error (share of base weight misclassified) of the voters on the samples.
double WeightedError(const std::vector<WeakClassifier>& voters, const std::vector<TrainingSample>& samples);

// Cross-validated weighted error with folds by group (each group is left out in turn when
// there are at most `maxFolds` groups; otherwise groups are dealt round-robin into folds).
double CrossValidatedError(const std::vector<TrainingSample>& samples, const BoostOptions& options, int maxFolds);

// The weighted vote of the voters on one shot (the classifier decides commercial when it is
// above 0).
double VoteSum(const std::vector<WeakClassifier>& voters, const FeatureVector& features);

// The .clf text of the voters.
std::string FormatClassifier(const std::vector<WeakClassifier>& voters);
