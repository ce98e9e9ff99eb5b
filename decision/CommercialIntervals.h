#pragma once
#include <cstdint>
#include <utility>
#include <vector>

struct RecordingAnalyzer;
struct ShotRecord;

using CommercialInterval = std::pair<int32_t, int32_t>;  // first and last frame, both inclusive

// Turns commercial shots into merged intervals, prints them and writes result.txt into the
// input's directory (replaced as a whole; a failure is reported and leaves no partial file).
void WriteResult(RecordingAnalyzer& analyzer);

// The commercial intervals of a classified shot list: runs of commercial shots, merged across
// gaps below 250 frames, without those shorter than 250, merged again across gaps below 1000.
std::vector<CommercialInterval> FindCommercialIntervals(const std::vector<ShotRecord>& shots, int32_t frameCount);
// Merges every interval into its predecessor while the gap between them is below `gap`.
void MergeCloseIntervals(std::vector<CommercialInterval>& intervals, int32_t gap);
