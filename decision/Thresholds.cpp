/*
 * Finds, for three measures taken per shot, the value that best parts the recording's shots into a
 * low and a high group. Each measure is gathered into its own array, with the shot lengths as
 * shared weights, and clustered separately; the midpoint between the two centres goes back into
 * the analyzer.
 */
#include "decision/Thresholds.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"

double WeightedTwoMeansThreshold(const double* v, const int32_t* w, int n) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (n <= 0) return none;
  // The second centre starts at the first value that clearly differs from v[0], so the two
  // clusters never start on the same spot.
  int second = 1;
  while (second < n && std::fabs(v[0] - v[second]) < 0.0001) ++second;
  if (second >= n) return none;

  double c1 = v[0];
  double c2 = v[second];
  std::vector<uint8_t> labels(size_t(n), 0);
  // Two-means settles in a few passes; the cap only guards against a cycle.
  for (int pass = 0; pass < 10000; ++pass) {
    double S[2] = {0.0, 0.0};
    int64_t N[2] = {0, 0};
    bool changed = false;
    for (int i = 0; i < n; ++i) {
      // A tie goes to the second cluster. Values 0, 1 and 0.8 with weights 10, 10 and 30 start
      // from centres 0 and 1; the last two values share a cluster with mean 34 / 40 = 0.85, and
      // the threshold becomes 0.425.
      const uint8_t label = std::fabs(c2 - v[i]) <= std::fabs(c1 - v[i]) ? 1 : 0;
      S[label] += v[i] * w[i];
      N[label] += w[i];
      if (label != labels[size_t(i)]) {
        labels[size_t(i)] = label;
        changed = true;
      }
    }
    // A cluster whose shots all have length 0 has no weighted mean; its centre stays.
    if (N[0] != 0) c1 = S[0] / double(N[0]);
    if (N[1] != 0) c2 = S[1] / double(N[1]);
    // Unchanged labels would give the same means again, so the centres are final.
    if (!changed) break;
  }
  return (c1 + c2) * 0.5;
}

void ComputeThresholds(RecordingAnalyzer& analyzer) {
  const std::vector<ShotRecord>& shots = analyzer.shots;
  const size_t n = shots.size();
  std::vector<double> series[3];
  for (auto& s : series) s.resize(n);
  std::vector<int32_t> weights(n);
  for (size_t i = 0; i < n; ++i) {
    series[0][i] = shots[i].logoValue;
    series[1][i] = shots[i].edgeLogoMatch;
    series[2][i] = shots[i].shotFrequency;
    weights[i] = shots[i].length;
  }

  struct Result {
    double& field;
    const char* line;
  };
  // The rows must stay in the order of `series`, since one index picks both the input and the
  // field that receives its threshold.
  const Result results[3] = {{analyzer.kmeanLogo, "kmeanLogo = %f\n"},
                             {analyzer.kmeanLogoConfidence, "kmeanLogoConfidence = %f\n"},
                             {analyzer.kmeanShotFrequency, "kmeanShotFrequency = %f\n"}};
  for (int s = 0; s < 3; ++s) {
    // With no shots the function returns before it reads the arrays, and the threshold is not a
    // number.
    results[s].field = WeightedTwoMeansThreshold(series[s].data(), weights.data(), int(n));
    if (analyzer.settings.debugoutput) std::printf(results[s].line, DebugValue(results[s].field));
  }

  if (analyzer.settings.debugoutput) {
    FilePtr file = CreateTextFile("./kmeans");
    if (file)
      std::fprintf(file.get(), "kmeanLogo = %f;\nkmeanLogoConfidence = %f;\nkmeanShotFrequency = %f;\n",
                   DebugValue(analyzer.kmeanLogo), DebugValue(analyzer.kmeanLogoConfidence),
                   DebugValue(analyzer.kmeanShotFrequency));
  }
}
