#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/BorderInfo.h"

struct RecordingAnalyzer;

// Measures the borders of every shot's middle frame and the usual border depths; calls ClassifyBorders.
void ExtractBorders(RecordingAnalyzer& analyzer);

// Depths per side in the order top, bottom, left, right.
using BorderDepths = std::array<int16_t, 4>;

// Depth and confidence of the dark border on each side of one luma plane.
BorderInfo MeasureFrameBorders(const uint8_t* luma, int width, int height);
// Number of sides whose depth lies in inner..outer of that side.
int CountBordersInRange(const BorderInfo& borders, const BorderDepths& inner, const BorderDepths& outer);
// Smooths a histogram with the kernel 0.05 0.2 0.5 0.2 0.05, renormalised at the ends.
void SmoothBorderHistogram(const std::vector<int>& histogram, std::vector<int>& smoothed);
// The usual depth range of one side from its histogram: the most frequent smoothed depth
// (lowest on ties) widened by one on each side within the histogram.
void UsualBorderRange(const std::vector<int>& histogram, int16_t& inner, int16_t& outer);
