// Training of boosted shot classifiers: the voters it finds separate what can be separated,
// survive the round trip through the .clf text, and respect the allowed features.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "logo/BoostTrainer.h"

namespace {

// Commercial when feature 2 is high AND feature 6 is high; feature 3 is noise.
std::vector<TrainingSample> ConjunctionData(uint32_t seed, int n) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<TrainingSample> out;
  for (int i = 0; i < n; ++i) {
    TrainingSample s;
    for (double& v : s.features) v = u(rng);
    s.label = (s.features[1] > 0.6 && s.features[5] > 0.4) ? 1 : -1;
    s.weight = 1 + (i % 7);
    s.group = i % 4;
    out.push_back(s);
  }
  return out;
}

TEST(BoostTrainer, LearnsAConjunctionAndKeepsItThroughTheFileText) {
  const uint32_t seed = 1234;
  SCOPED_TRACE("seed " + std::to_string(seed));
  auto data = ConjunctionData(seed, 600);
  BoostOptions options;
  options.rounds = 20;
  auto voters = TrainBoosted(data, options);
  ASSERT_FALSE(voters.empty());
  EXPECT_LT(WeightedError(voters, data), 0.02);
  EXPECT_LT(CrossValidatedError(data, options, 4), 0.06);

  // The text parses back into the same decisions (thresholds and weights are floats already).
  std::string text = FormatClassifier(voters);
  std::istringstream in(text);
  size_t k = 0;
  in >> k;
  EXPECT_EQ(k, voters.size());
  std::vector<WeakClassifier> parsed(k);
  for (auto& w : parsed) {
    size_t m = 0;
    in >> w.weight >> m;
    w.tests.resize(m);
    for (auto& t : w.tests) in >> t.feature >> t.threshold >> t.polarity;
  }
  ShotClassifier a, b;
  a.weakClassifiers = voters;
  b.weakClassifiers = parsed;
  for (const auto& s : data) EXPECT_EQ(a.Evaluate(s.features.data()), b.Evaluate(s.features.data()));
}

TEST(BoostTrainer, UsesOnlyAllowedFeatures) {
  auto data = ConjunctionData(99, 300);
  BoostOptions options;
  options.rounds = 10;
  options.allowedFeatures = {1, 3, 6};
  for (const auto& v : TrainBoosted(data, options))
    for (const auto& t : v.tests) EXPECT_TRUE(t.feature == 1 || t.feature == 3 || t.feature == 6) << t.feature;
}

TEST(BoostTrainer, FindsAThreeTestConjunctionWhenAllowed) {
  // Commercial when features 2, 6 and 3 are all above 0.2 (about half the shots).
  auto data = ConjunctionData(77, 800);
  for (auto& s : data) s.label = s.features[1] > 0.2 && s.features[5] > 0.2 && s.features[2] > 0.2 ? 1 : -1;
  BoostOptions two, three;
  two.rounds = three.rounds = 1;
  three.maxTests = 3;
  auto a = TrainBoosted(data, two), b = TrainBoosted(data, three);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].tests.size(), 3u);
  EXPECT_LT(WeightedError(b, data), 0.01);
  EXPECT_GT(WeightedError(a, data), WeightedError(b, data) + 0.02);
}

TEST(BoostTrainer, ShrinkageScalesEveryStepAndVoteSumMatchesTheDecision) {
  auto data = ConjunctionData(5, 300);
  BoostOptions full, small;
  full.rounds = small.rounds = 1;
  small.shrinkage = 0.25;
  auto a = TrainBoosted(data, full), b = TrainBoosted(data, small);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(b[0].weight, 0.25 * a[0].weight, 1e-6);

  small.rounds = 30;
  auto voters = TrainBoosted(data, small);
  // A voter without tests votes +1 always: with a negative weight it is a bias.
  WeakClassifier bias;
  bias.weight = -0.1;
  voters.push_back(bias);
  ShotClassifier c;
  c.weakClassifiers = voters;
  for (const auto& s : data) EXPECT_EQ(c.Evaluate(s.features.data()), VoteSum(voters, s.features) > 0.0);
}

TEST(BoostTrainer, DegenerateInputsGiveNoVoters) {
  BoostOptions options;
  EXPECT_TRUE(TrainBoosted({}, options).empty());
  // All samples of one class and identical features: nothing to split.
  std::vector<TrainingSample> same(10);
  for (auto& s : same) s.label = 1;
  EXPECT_TRUE(TrainBoosted(same, options).empty() || WeightedError(TrainBoosted(same, options), same) == 0.0);
}

}  // namespace
