#include "decision/CommercialIntervals.h"

#include <algorithm>
#include <cstdlib>

#include "core/RecordingAnalyzer.h"

// The list must be in time order, because a merge takes over the later interval's end. After a
// merge j stays put, so the grown interval is tested against its next neighbour too. With gap 250,
// an interval ending at 100 absorbs one starting at 349 but not one starting at 350.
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

namespace {

using Runs = std::vector<std::pair<int32_t, int32_t>>;

// The frame an edge moves to: the first (start) or last (end) frame of the run nearest to
// `edge` among those that come within `radius` of it and move it at most 2 * radius; `edge`
// itself when there is none.
int32_t SnapEdge(const Runs& runs, int32_t edge, bool start, int32_t radius) {
  int64_t bestDistance = int64_t(radius) + 1;
  int32_t moved = edge;
  // The binary search relies on the runs being in time order.
  auto it = std::lower_bound(runs.begin(), runs.end(), int64_t(edge) - 2 * int64_t(radius),
                             [](const auto& r, int64_t f) { return r.second < f; });
  for (; it != runs.end() && it->first <= int64_t(edge) + radius; ++it) {
    const auto [first, last] = *it;
    const int64_t distance = edge < first ? first - edge : edge > last ? edge - last : 0;
    const int32_t target = start ? first : last;
    // The strict comparison keeps the earlier of two equally near runs. With radius 37 and a start
    // at 1000, the run 1010 to 1015 moves it to 1010, while the run 900 to 990 is refused because
    // its first frame is 100 away and the limit is 74.
    if (distance < bestDistance && std::abs(int64_t(target) - edge) <= 2 * int64_t(radius)) {
      bestDistance = distance;
      moved = target;
    }
  }
  return moved;
}

}  // namespace

void SnapToGaps(std::vector<CommercialInterval>& intervals, const FrameCues& cues, int32_t frameCount) {
  SnapToRuns(intervals, FlagRuns(cues.black), FlagRuns(cues.silent), cues.Frames(1.5), frameCount);
}

void SnapToRuns(std::vector<CommercialInterval>& intervals, const Runs& black, const Runs& silent, int32_t radius,
                int32_t frameCount) {
  auto snap = [&](int32_t edge, bool start) {
    if (start ? edge <= 0 : edge >= frameCount - 1) return edge;
    const int32_t onBlack = SnapEdge(black, edge, start, radius);
    return onBlack != edge ? onBlack : SnapEdge(silent, edge, start, radius);
  };
  for (CommercialInterval& c : intervals) {
    const int32_t first = snap(c.first, true), last = snap(c.second, false);
    // When the moved edges would cross, both keep their old places.
    if (first <= last) c = {first, last};
  }
}

std::vector<CommercialInterval> FindCommercialIntervals(const std::vector<ShotRecord>& shots, int32_t frameCount,
                                                        const FrameCues& cues) {
  std::vector<CommercialInterval> runs;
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
      runs.push_back(run);
      inRun = false;
    }
  }
  if (inRun) {
    run.second = frameCount - 1;
    runs.push_back(run);
  }

  std::vector<CommercialInterval> merged = runs;
  MergeCloseIntervals(merged, 250);
  // A merged run is dropped by what its commercial runs cover, not by its span: short
  // commercial blips a few seconds apart in fast-cut programme would otherwise pass together.
  std::vector<CommercialInterval> intervals;
  auto next = runs.begin();
  for (const CommercialInterval& m : merged) {
    int64_t covered = 0;
    for (; next != runs.end() && next->second <= m.second; ++next) covered += int64_t(next->second) - next->first + 1;
    if (covered - 1 >= 250) intervals.push_back(m);
  }
  MergeCloseIntervals(intervals, 1000);
  SnapToGaps(intervals, cues, frameCount);
  return intervals;
}

FrameCounts ScoreIntervals(const std::vector<CommercialInterval>& found, const std::vector<CommercialInterval>& truth,
                           int32_t frameCount) {
  // Bit 1 marks true frames and bit 2 found ones, so 3 means agreement. Setting bits counts a
  // frame once even where intervals of a list overlap.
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
  analyzer.commercialIntervals =
      FindCommercialIntervals(analyzer.shots, analyzer.Source().GetFrameCount(), FrameCuesOf(analyzer));
}
