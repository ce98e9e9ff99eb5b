/*
 * Trains a weighted committee of simple threshold voters, estimates its error and writes it as
 * text. Every round searches the features for the voter with the least weighted error, gives it a
 * say that grows with its accuracy, and raises the weight of the samples it got wrong for the next
 * round. Cross-validation repeats the whole training with groups of samples held out. Feature
 * numbers start at 1 throughout, while the vectors are indexed from 0.
 */
#include "logo/BoostTrainer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

namespace {

constexpr int kMaxTests = 3;

// A candidate voter: up to kMaxTests tests, all of which must pass for +1.
struct Candidate {
  ThresholdTest tests[kMaxTests];
  int count = 0;
  // Sample weights sum to 1, so 1.0 also serves as the mark for "no usable test found".
  double error = 1.0;
};

// Multiplying both sides by the polarity turns "above" into "below": with threshold 0.3 and
// polarity -1, the value 0.2 passes because -0.3 < -0.2. A value equal to the threshold or not a
// number fails under either polarity.
bool Passes(const ThresholdTest& t, const FeatureVector& x) {
  double a = t.polarity * t.threshold;
  double b = t.polarity * x[size_t(t.feature - 1)];
  return a < b;
}

int Vote(const ThresholdTest* tests, int count, const FeatureVector& x) {
  for (int i = 0; i < count; ++i)
    if (!Passes(tests[i], x)) return -1;
  return 1;
}

double AsFloat(double v) { return double(float(v)); }

// Best single test on feature f over the samples listed in `subset`, given that samples not in
// the subset are predicted -1 (their error is in `baseError`). `w` are the current weights.
void BestTestOnFeature(int f, const std::vector<TrainingSample>& s, const std::vector<double>& w,
                       const std::vector<int>& subset, double baseError, int candidates, ThresholdTest& best,
                       double& bestError) {
  std::vector<std::pair<double, int>> order;
  order.reserve(subset.size());
  for (int i : subset) {
    double v = s[size_t(i)].features[size_t(f - 1)];
    if (std::isfinite(v)) order.emplace_back(v, i);
  }
  // Without two finite values there is no boundary to test, and `best` and `bestError` keep what
  // the caller passed in.
  if (order.size() < 2) return;
  std::sort(order.begin(), order.end());
  // Weights of positives and negatives in the subset, and NaN samples (they fail every test).
  double posTotal = 0, negTotal = 0;
  for (int i : subset) (s[size_t(i)].label > 0 ? posTotal : negTotal) += w[size_t(i)];
  double posFinite = 0, negFinite = 0;
  for (auto& [v, i] : order) (s[size_t(i)].label > 0 ? posFinite : negFinite) += w[size_t(i)];
  const double posNaN = posTotal - posFinite;  // always predicted -1: an error for positives

  // Walk the sorted values; at each boundary between distinct values consider t between them.
  const size_t n = order.size();
  // About `candidates` boundaries are tried, evenly spaced by rank: 1000 finite values and 128
  // candidates give a step of 7.
  const size_t step = std::max<size_t>(1, n / size_t(std::max(candidates, 1)));
  double posBelow = 0, negBelow = 0;
  size_t nextCheck = step;
  for (size_t k = 0; k + 1 < n; ++k) {
    const auto& [v, i] = order[k];
    (s[size_t(i)].label > 0 ? posBelow : negBelow) += w[size_t(i)];
    const double next = order[k + 1].first;
    if (next == v) continue;
    // The very last boundary is tried even if it is not due. A check that falls among equal values
    // is made up at the next distinct boundary, because nextCheck has not moved on.
    if (k + 1 < nextCheck && k + 2 < n) continue;
    nextCheck = k + 1 + step;
    const double t = AsFloat(0.5 * (v + next));
    if (!(t >= v && t < next)) continue;  // float rounding moved the threshold onto a value
    // polarity +1: x > t votes +1 (values above the boundary).
    double errUp = baseError + posNaN + posBelow + (negFinite - negBelow);
    // polarity -1: x < t votes +1 (values at or below the boundary; none equals t).
    double errDown = baseError + posNaN + (posFinite - posBelow) + negBelow;
    // Only a strict improvement replaces the best test, so repeated calls sharing `best` and
    // `bestError` search several features and the earliest of equal tests wins.
    if (errUp < bestError) {
      bestError = errUp;
      best = {f, t, 1};
    }
    if (errDown < bestError) {
      bestError = errDown;
      best = {f, t, -1};
    }
  }
}

std::vector<int> Features(const BoostOptions& o) {
  if (!o.allowedFeatures.empty()) return o.allowedFeatures;
  std::vector<int> all(kFeatureCount);
  std::iota(all.begin(), all.end(), 1);
  return all;
}

}  // namespace

// Returns no voters when there are no samples or no positive weight. Negative weights count as 0.
std::vector<WeakClassifier> TrainBoosted(const std::vector<TrainingSample>& s, const BoostOptions& o) {
  std::vector<WeakClassifier> voters;
  if (s.empty()) return voters;
  const std::vector<int> features = Features(o);
  std::vector<double> w(s.size());
  double total = 0;
  for (size_t i = 0; i < s.size(); ++i) total += std::max(s[i].weight, 0.0);
  if (total <= 0) return voters;
  // Scaling to a sum of 1 makes an error a share of the whole, which the limits 1.0 and 0.5 below
  // rely on.
  for (size_t i = 0; i < s.size(); ++i) w[i] = std::max(s[i].weight, 0.0) / total;
  std::vector<int> all(s.size());
  std::iota(all.begin(), all.end(), 0);

  for (int round = 0; round < o.rounds; ++round) {
    // Stumps on every feature.
    std::vector<Candidate> stumps;
    for (int f : features) {
      Candidate c;
      c.count = 1;
      BestTestOnFeature(f, s, w, all, 0.0, o.thresholdCandidates, c.tests[0], c.error);
      if (c.error < 1.0) stumps.push_back(c);
    }
    if (stumps.empty()) break;
    std::sort(stumps.begin(), stumps.end(), [](const Candidate& a, const Candidate& b) { return a.error < b.error; });
    // The best stump stands unless a conjunction beats it.
    Candidate best = stumps.front();
    // Conjunctions: extend the best candidates of one test count by a further test on the
    // samples that pass all of theirs, up to `maxTests` tests.
    if (o.allowConjunctions) {
      const auto seeds = std::min<std::ptrdiff_t>(o.conjunctionSeeds, std::ptrdiff_t(stumps.size()));
      std::vector<Candidate> level(stumps.begin(), stumps.begin() + seeds);
      for (int count = 2; count <= std::clamp(o.maxTests, 1, kMaxTests) && !level.empty(); ++count) {
        std::vector<Candidate> extended;
        for (const Candidate& seed : level) {
          std::vector<int> passing;
          // Samples that fail the seed are voted -1 whatever test is added. The positives among
          // them are therefore a fixed error, passed on as the base error of the search.
          double failingPositives = 0;
          for (size_t i = 0; i < s.size(); ++i) {
            if (Vote(seed.tests, seed.count, s[i].features) > 0) passing.push_back(int(i));
            else if (s[i].label > 0) failingPositives += w[i];
          }
          Candidate c = seed;
          c.count = count;
          // The seed's own error is dropped, so that the further test is judged by the error of
          // the whole conjunction. One c.error runs through all features and ends as the best
          // among them.
          c.error = 1.0;
          for (int f : features) {
            BestTestOnFeature(f, s, w, passing, failingPositives, o.thresholdCandidates, c.tests[count - 1], c.error);
          }
          if (c.error < 1.0) extended.push_back(c);
          // The small margin keeps rounding noise from replacing a voter by a longer one that is
          // no better.
          if (c.error < best.error - 1e-12) best = c;
        }
        std::sort(extended.begin(), extended.end(),
                  [](const Candidate& a, const Candidate& b) { return a.error < b.error; });
        // Half the seeds go on to the next test count, but at least one: 6 seeds leave 3.
        const size_t keep = size_t(std::max(o.conjunctionSeeds / 2, 1));
        if (extended.size() > keep) extended.resize(keep);
        level = std::move(extended);
      }
    }
    // Exact error of the chosen voter with its rounded thresholds.
    double err = 0;
    for (size_t i = 0; i < s.size(); ++i)
      if (Vote(best.tests, best.count, s[i].features) != s[i].label) err += w[i];
    // Keeps the logarithm below finite when the voter makes no error at all.
    err = std::clamp(err, 1e-10, 1.0 - 1e-10);
    // At half the weight wrong the voter is no better than chance, and its logarithm would be 0 or
    // negative.
    if (err >= 0.5) break;
    // An error of 0.2 without shrinkage gives 0.5 * ln(4), about 0.693. The update below then
    // doubles the wrong samples' weights and halves the right ones', so after scaling each side
    // holds half of the total and the next round has to look elsewhere.
    const double alpha = AsFloat(std::clamp(o.shrinkage, 1e-3, 1.0) * 0.5 * std::log((1.0 - err) / err));
    if (!(alpha > 0)) break;
    WeakClassifier weak;
    weak.weight = alpha;
    weak.tests.assign(best.tests, best.tests + best.count);
    voters.push_back(weak);
    double sum = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      int h = Vote(best.tests, best.count, s[i].features);
      // The product h * label is 1 for a correct vote and -1 for a wrong one, so correct samples
      // shrink and wrong ones grow.
      w[i] *= std::exp(-alpha * h * s[i].label);
      sum += w[i];
    }
    if (!(sum > 0)) break;
    for (double& wi : w) wi /= sum;
  }
  return voters;
}

double VoteSum(const std::vector<WeakClassifier>& voters, const FeatureVector& features) {
  double sum = 0.0;
  for (const auto& v : voters) sum += ShotClassifier::EvaluateWeak(v, features.data()) * v.weight;
  return sum;
}

// Goes through ShotClassifier so that the decision is the one the classifier itself makes. Samples
// without total weight give 0.
double WeightedError(const std::vector<WeakClassifier>& voters, const std::vector<TrainingSample>& samples) {
  ShotClassifier c;
  c.weakClassifiers = voters;
  double wrong = 0, total = 0;
  for (const auto& x : samples) {
    bool commercial = c.Evaluate(x.features.data());
    if (commercial != (x.label > 0)) wrong += x.weight;
    total += x.weight;
  }
  return total > 0 ? wrong / total : 0.0;
}

double CrossValidatedError(const std::vector<TrainingSample>& samples, const BoostOptions& options, int maxFolds) {
  std::map<int, int> foldOfGroup;
  for (const auto& x : samples) foldOfGroup.emplace(x.group, 0);
  // With a single group nothing could be held out without emptying the training set, so the result
  // is not a number.
  if (foldOfGroup.size() < 2) return std::nan("");
  // No more folds than groups, so every fold has something to test.
  const int folds = std::min<int>(std::max(maxFolds, 2), int(foldOfGroup.size()));
  int k = 0;
  // Groups are dealt in ascending order: five groups in three folds get 0, 1, 2, 0, 1. Whole
  // groups move together, so samples of one recording never sit on both sides.
  for (auto& [group, fold] : foldOfGroup) fold = k++ % folds;
  double wrong = 0, total = 0;
  for (int f = 0; f < folds; ++f) {
    std::vector<TrainingSample> train, test;
    for (const auto& x : samples) (foldOfGroup[x.group] == f ? test : train).push_back(x);
    auto voters = TrainBoosted(train, options);
    double testTotal = 0;
    for (const auto& x : test) testTotal += x.weight;
    // Turns the fold's share back into weight, so that folds count by their size in the final
    // quotient.
    wrong += WeightedError(voters, test) * testTotal;
    total += testTotal;
  }
  return total > 0 ? wrong / total : 0.0;
}

// The first line holds the number of voters. Each voter follows with its weight and test count,
// then one line per test with feature, threshold and polarity. Nine significant digits bring a
// single precision number back exactly.
std::string FormatClassifier(const std::vector<WeakClassifier>& voters) {
  std::string out = std::to_string(voters.size()) + "\n";
  char line[128];
  for (const auto& v : voters) {
    std::snprintf(line, sizeof line, "%.9g %zu\n", v.weight, v.tests.size());
    out += line;
    for (const auto& t : v.tests) {
      std::snprintf(line, sizeof line, "%d %.9g %d\n", t.feature, t.threshold, t.polarity);
      out += line;
    }
  }
  return out;
}
