#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "core/FrameCues.h"

struct RecordingAnalyzer;
struct ShotRecord;

using CommercialInterval = std::pair<int32_t, int32_t>;  // first and last frame, both inclusive

// The decision, the last stage of the pipeline: the commercial intervals of the classified
// shots, kept in the analyzer for the outputs.
void FindCommercialIntervals(RecordingAnalyzer& analyzer);

// The commercial intervals of a classified shot list: runs of commercial shots, merged across
// gaps below 250 frames, without those whose commercial shots cover fewer than 251 frames
// (for a run of its own: shorter than 250 from first to last frame), merged again across gaps
// below 1000, and last their boundaries snapped to the gaps the cues show (SnapToGaps).
std::vector<CommercialInterval> FindCommercialIntervals(const std::vector<ShotRecord>& shots, int32_t frameCount,
                                                        const FrameCues& cues = {});

// Broadcasters mark the edges of a break with a few black frames and a short silence, and a
// break starts with the first of the black frames that open it and ends with the last of
// those that close it. So where a run of black frames comes within 1.5 s of an interval's
// start, the start moves to the run's first frame, and where one comes within 1.5 s of its
// end, the end moves to the run's last frame (the nearest run; a move never exceeds 3 s).
// Without black frames near an edge, a run of silent frames counts the same way. An edge at
// the recording's first or last frame stays where it is.
void SnapToGaps(std::vector<CommercialInterval>& intervals, const FrameCues& cues, int32_t frameCount);
// The same with the runs of black and of silent frames given, and the radius in frames.
void SnapToRuns(std::vector<CommercialInterval>& intervals, const std::vector<std::pair<int32_t, int32_t>>& black,
                const std::vector<std::pair<int32_t, int32_t>>& silent, int32_t radius, int32_t frameCount);
// How far a list of intervals agrees with the true one, frame by frame, over a recording of
// frameCount frames (frames outside it do not count).
struct FrameCounts {
  long truePositive = 0, truth = 0, found = 0;
  FrameCounts& operator+=(const FrameCounts& o) {
    truePositive += o.truePositive;
    truth += o.truth;
    found += o.found;
    return *this;
  }
  // Nothing found counts as precise only when there was nothing to find.
  double Precision() const { return found ? double(truePositive) / double(found) : (truth ? 0.0 : 1.0); }
  double Recall() const { return truth ? double(truePositive) / double(truth) : 1.0; }
  double F1() const {
    const double p = Precision(), r = Recall();
    return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
  }
};
FrameCounts ScoreIntervals(const std::vector<CommercialInterval>& found, const std::vector<CommercialInterval>& truth,
                           int32_t frameCount);

// Merges every interval into its predecessor while the gap between them is below `gap`.
void MergeCloseIntervals(std::vector<CommercialInterval>& intervals, int32_t gap);
