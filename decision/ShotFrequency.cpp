/*
 * Rates each shot by how densely cuts lie around the cut that ends it, and smooths the motion
 * values across neighbouring shots. The cut counts look forward and backward from one cut and the
 * larger is kept, so a shot at the edge of a fast sequence still rates as part of it.
 */
#include "decision/ShotFrequency.h"

#include <algorithm>
#include <cstdlib>

#include "core/RecordingAnalyzer.h"

namespace {

constexpr int kSmoothingReach = 8;

// Each value from the unsmoothed ones; the caller stores them only when all are computed.
std::vector<double> SmoothedMotion(const std::vector<ShotRecord>& shots) {
  const int n = int(shots.size());
  std::vector<double> smoothed(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Near the ends of the list fewer neighbours exist; dividing by the weights really used keeps
    // the result a true mean there.
    const int lo = std::max(0, i - kSmoothingReach), hi = std::min(n - 1, i + kSmoothingReach);
    double sum = 0.0, weights = 0.0;
    for (int j = lo; j <= hi; ++j) {
      const double weight = 1.0 / (std::abs(i - j) + 1);
      sum += shots[size_t(j)].motion * weight;
      weights += weight;
    }
    smoothed[size_t(i)] = sum / weights;
  }
  return smoothed;
}

}  // namespace

int CountCutsAfter(const std::vector<int32_t>& c, int k, int window) {
  const int n = int(c.size());
  // Needs a non-empty list and a valid k. For cuts 100, 200, 350, 900 with k = 0 and window 300,
  // the reach is 300 and the cuts at distance 0, 100 and 250 count, giving 3.
  const int64_t reach = std::min<int64_t>(window, int64_t(c[size_t(n - 1)]) - c[size_t(k)]);
  int count = 0;
  for (int j = k; j + 1 < n && int64_t(c[size_t(j)]) - c[size_t(k)] < reach; ++j) ++count;
  return count;
}

int CountCutsBefore(const std::vector<int32_t>& c, int k, int window) {
  // The same cuts with k = 2 give 2: the cut at 100 is within reach, but index 0 is never counted.
  const int64_t reach = std::min<int64_t>(window, c[size_t(k)]);
  int count = 0;
  for (int j = k; j - 1 >= 0 && int64_t(c[size_t(k)]) - c[size_t(j)] < reach; --j) ++count;
  return count;
}

void AnalyzeShotFrequency(RecordingAnalyzer& analyzer) {
  const std::vector<int32_t>& cuts = analyzer.cutFrames;
  std::vector<ShotRecord>& shots = analyzer.shots;
  const int window = analyzer.settings.shotdetectioninterval;
  const int n = int(std::min(cuts.size(), shots.size()));
  for (int k = 0; k < n; ++k) {
    const int count = std::max(CountCutsAfter(cuts, k, window), CountCutsBefore(cuts, k, window));
    // A count of 3 in a window of 300 gives 0.25.
    shots[size_t(k)].shotFrequency = double(count) / double(window) * 25.0;
  }
  const std::vector<double> smoothed = SmoothedMotion(shots);
  for (size_t i = 0; i < shots.size(); ++i) shots[i].motion = smoothed[i];
}
