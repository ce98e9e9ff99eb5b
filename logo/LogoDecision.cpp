#include "logo/LogoDecision.h"

#include <cstdio>
#include <limits>

#include "app/RecordingAnalyzer.h"
#include "output/OutputFiles.h"

namespace {

// Count, frames, mean and variance of the edge logo match over one group of shots.
struct Group {
  int count = 0;
  int64_t frames = 0;
  double sum = 0.0;
  double mean = 0.0;
  double squares = 0.0;
  double variance = 0.0;
};

}  // namespace

bool DecideLogoPresence(RecordingAnalyzer& analyzer) {
  const std::vector<ShotRecord>& shots = analyzer.shots;
  const double T = analyzer.kmeanLogoConfidence;
  // A threshold that is not a number (all shots alike) makes every shot a logo shot.
  auto isLogo = [T](const ShotRecord& s) { return !(s.edgeLogoMatch < T); };

  Group logo, other, all;
  for (const ShotRecord& s : shots) {
    for (Group* g : {isLogo(s) ? &logo : &other, &all}) {
      ++g->count;
      g->frames += s.length;
      g->sum += s.edgeLogoMatch;
    }
  }
  // An empty group has no mean or variance; it shows as "nan" in the debug file.
  const double none = std::numeric_limits<double>::quiet_NaN();
  for (Group* g : {&logo, &other, &all}) g->mean = g->count > 0 ? g->sum / g->count : none;
  for (const ShotRecord& s : shots) {
    for (Group* g : {isLogo(s) ? &logo : &other, &all}) {
      const double d = g->mean - s.edgeLogoMatch;
      g->squares += d * d;
    }
  }
  for (Group* g : {&logo, &other, &all}) g->variance = g->count > 0 ? g->squares / g->count : none;

  bool result = true;
  if (logo.count > 0 && logo.variance > 0 && all.variance / logo.variance < 8.0) result = false;
  if (other.count > 0 && other.variance > 0 && all.variance / other.variance < 8.0) result = false;
  if (other.count > 0 && other.mean > 0.15) result = false;
  if (all.frames > 0 && double(logo.frames) / double(all.frames) > 0.95) result = false;
  if (all.frames > 0 && double(logo.frames) / double(all.frames) < 0.3) result = false;

  if (analyzer.settings.debugoutput) {
    FilePtr file = CreateTextFile("./logoRel");
    if (file) {
      auto ratio = [none](double part, double whole) { return whole > 0 ? part / whole : none; };
      std::fprintf(file.get(), "Mean:     %f : %f / %f\n", DebugValue(logo.mean), DebugValue(other.mean), DebugValue(all.mean));
      std::fprintf(file.get(), "Variance: %f : %f / %f\n", DebugValue(logo.variance), DebugValue(other.variance),
                   DebugValue(all.variance));
      std::fprintf(file.get(), "Counter:  %f : %f / %f\n", ratio(logo.count, all.count),
                   ratio(other.count, all.count), 1.0);
      std::fprintf(file.get(), "Length:   %f : %f / %f\n", ratio(double(logo.frames), double(all.frames)),
                   ratio(double(other.frames), double(all.frames)), 1.0);
      std::fprintf(file.get(), "Result:   %s\n", result ? "true" : "false");
    }
  }
  return result;
}
