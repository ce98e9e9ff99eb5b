#include "decision/CommercialIntervals.h"

#include <algorithm>

#include "core/RecordingAnalyzer.h"

void MergeCloseIntervals(std::vector<CommercialInterval>& intervals, int32_t gap) {
  size_t j = 0;
  while (j + 1 < intervals.size()) {
    if (int64_t(intervals[j + 1].first) - intervals[j].second < gap) {
      intervals[j].second = intervals[j + 1].second;
      intervals.erase(intervals.begin() + std::ptrdiff_t(j + 1));
    } else {
      ++j;
    }
  }
}

std::vector<CommercialInterval> FindCommercialIntervals(const std::vector<ShotRecord>& shots, int32_t frameCount) {
  std::vector<CommercialInterval> intervals;
  bool inRun = false;
  CommercialInterval run{0, 0};
  // The last shot's own flag is never consulted: a run still open at the second-to-last
  // shot takes the last shot along to the end of the recording.
  for (size_t i = 0; i + 1 < shots.size(); ++i) {
    const ShotRecord& shot = shots[i];
    if (shot.isCommercial) {
      if (!inRun) run.first = shot.position;
      inRun = true;
      run.second = shot.position + shot.length - 1;
    } else if (inRun) {
      intervals.push_back(run);
      inRun = false;
    }
  }
  if (inRun) {
    run.second = frameCount - 1;
    intervals.push_back(run);
  }

  MergeCloseIntervals(intervals, 250);
  std::erase_if(intervals, [](const CommercialInterval& c) { return int64_t(c.second) - c.first < 250; });
  MergeCloseIntervals(intervals, 1000);
  return intervals;
}

FrameCounts ScoreIntervals(const std::vector<CommercialInterval>& found, const std::vector<CommercialInterval>& truth,
                           int32_t frameCount) {
  std::vector<unsigned char> mask(size_t(std::max(frameCount, 0)), 0);
  auto mark = [&](const std::vector<CommercialInterval>& list, unsigned char bit) {
    for (auto [a, b] : list)
      for (int32_t f = std::max(a, 0); f <= std::min(b, frameCount - 1); ++f) mask[size_t(f)] |= bit;
  };
  mark(truth, 1);
  mark(found, 2);
  FrameCounts c;
  for (unsigned char m : mask) {
    c.truth += m & 1;
    c.found += (m >> 1) & 1;
    c.truePositive += m == 3;
  }
  return c;
}

void FindCommercialIntervals(RecordingAnalyzer& analyzer) {
  analyzer.commercialIntervals = FindCommercialIntervals(analyzer.shots, analyzer.Source().GetFrameCount());
}
