#include "logo/LogoDecision.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"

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
  // Black shots (the gaps between spots) show no picture and so no logo, in programme and
  // in breaks alike: they say nothing about the logo. Counted as shots without the logo,
  // they let structure that stays on through the spots pass as one.
  std::vector<int32_t> black = analyzer.blackFrames;
  std::sort(black.begin(), black.end());
  std::vector<ShotRecord> shots;
  shots.reserve(analyzer.shots.size());
  for (const ShotRecord& s : analyzer.shots)
    // Black-frame index k stands for video frame k + 1 (the shot pass's numbering).
    if (!std::binary_search(black.begin(), black.end(), s.position + (s.length >> 1) - 1)) shots.push_back(s);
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
  // The two groups must stand apart: their variance within, pooled over the shots, at most
  // an eighth of the total. Asking that of each group alone rejected real logos: on fast-cut
  // programme the few shots without the logo include channel promos and shots in which the
  // logo is still fading in, so that small group spreads while the logo group stays tight.
  const double within =
      all.count > 0 ? ((logo.count > 0 ? logo.count * logo.variance : 0.0) +
                       (other.count > 0 ? other.count * other.variance : 0.0)) / all.count
                    : 0.0;
  if (within > 0 && all.variance < 8.0 * within) result = false;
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
