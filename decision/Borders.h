#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/BorderInfo.h"

struct RecordingAnalyzer;

// The border stage: the borders of every shot's middle frame, given for shot k by
// measured(k) and asked for in shot order (it may wait for a worker), the usual border
// depths and each shot's match with them; calls ClassifyBorders.
void ExtractBordersFrom(RecordingAnalyzer& analyzer, const std::function<BorderInfo(size_t shot)>& measured);

// The same stage reading each middle frame from the analyzer's source, for callers without
// the pipeline.
void ExtractBorders(RecordingAnalyzer& analyzer);

// Depths per side in the order top, bottom, left, right.
using BorderDepths = std::array<int16_t, 4>;

// Depth and confidence of the dark border on each side of one luma plane.
BorderInfo MeasureFrameBorders(const uint8_t* luma, int width, int height);
// The same for a plane whose rows lie `stride` bytes apart.
BorderInfo MeasureFrameBorders(const uint8_t* luma, int width, int height, ptrdiff_t stride);
// Whether one line of a border is dark: its longest run of dark pixels (below 24) is longer
// than half the line, and its longest run of bright ones (64 and above) at most a quarter.
// The line holds `length` pixels `step` bytes apart. The reference walks every pixel; the
// other looks only at the pixels such runs must cover, and gives the same for every line.
bool IsDarkBorderLineReference(const uint8_t* first, ptrdiff_t step, int length);
bool IsDarkBorderLine(const uint8_t* first, ptrdiff_t step, int length);
// Number of sides whose depth lies in inner..outer of that side.
int CountBordersInRange(const BorderInfo& borders, const BorderDepths& inner, const BorderDepths& outer);
// Smooths a histogram with the kernel 0.05 0.2 0.5 0.2 0.05, renormalised at the ends.
void SmoothBorderHistogram(const std::vector<int>& histogram, std::vector<int>& smoothed);
// The usual depth range of one side from its histogram: the most frequent smoothed depth
// (lowest on ties) widened by one on each side within the histogram.
void UsualBorderRange(const std::vector<int>& histogram, int16_t& inner, int16_t& outer);
