/*
 * Stores each shot's measured borders and derives from all of them how well each shot fits the
 * recording's usual border ranges. The first pass collects the borders and fills one histogram per
 * side; the ranges taken from these histograms then let a second pass count each shot's matching
 * sides. Two passes are needed because the ranges depend on every shot.
 */
#include "decision/ParallelBorders.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "decision/BorderClasses.h"
#include "decision/Borders.h"

void ExtractBordersFrom(RecordingAnalyzer& analyzer, const std::function<BorderInfo(size_t)>& measured) {
  const int width = std::max(analyzer.Source().GetWidth(), 0);
  const int height = std::max(analyzer.Source().GetHeight(), 0);
  std::vector<ShotRecord>& shots = analyzer.shots;

  // The order is top, bottom, left, right, the same as in BorderDepths below. Depths run from 0 to
  // half the frame inclusive, hence the extra bin: height 576 gives bins 0 to 288.
  std::array<std::vector<int>, 4> histograms = {
      std::vector<int>(size_t(height / 2 + 1), 0), std::vector<int>(size_t(height / 2 + 1), 0),
      std::vector<int>(size_t(width / 2 + 1), 0), std::vector<int>(size_t(width / 2 + 1), 0)};

  analyzer.progress.Reset(int32_t(shots.size()) - 1);
  for (size_t k = 0; k < shots.size(); ++k) {
    ShotRecord& shot = shots[k];
    shot.borders = measured(k);
    analyzer.progress.Update(int32_t(k));
    const BorderDepths depth = {shot.borders.top, shot.borders.bottom, shot.borders.left, shot.borders.right};
    for (int side = 0; side < 4; ++side) {
      std::vector<int>& h = histograms[side];
      // Bins add up frames, not shots, so long shots weigh more. A negative depth or one beyond
      // half the frame is left out.
      if (depth[side] >= 0 && size_t(depth[side]) < h.size()) h[size_t(depth[side])] += shot.length;
    }
  }

  ClassifyBorders(analyzer);

  BorderDepths innerBorders{}, outerBorders{};
  for (int side = 0; side < 4; ++side) UsualBorderRange(histograms[side], innerBorders[side], outerBorders[side]);

  int maxBordersLength = 0;
  for (ShotRecord& shot : shots) {
    shot.borderMatch = CountBordersInRange(shot.borders, innerBorders, outerBorders);
    // Only shots with at least three matching sides add to this total, which serves the debug line
    // alone.
    if (shot.borderMatch >= 3) maxBordersLength += shot.length;
  }

  if (analyzer.settings.debugoutput) {
    std::printf("innerBorders: %d - %d - %d - %d\n", innerBorders[0], innerBorders[1], innerBorders[2], innerBorders[3]);
    std::printf("outerBorders: %d - %d - %d - %d\n", outerBorders[0], outerBorders[1], outerBorders[2], outerBorders[3]);
    std::printf("maxBordersLength = %d\n", maxBordersLength);
  }
}
