#pragma once
#include <cstdint>
#include <vector>

struct RecordingAnalyzer;

// Cut density of every shot and motion smoothing over neighbouring shots.
//
// Shot k (k < number of cuts) gets as `shotFrequency` the larger of the cut counts in the
// windows of `shotdetectioninterval` frames after and before the cut that ends it, per
// window length and scaled by 25; the last shot keeps 0. Every shot's `motion` becomes the
// mean of the motion of the shots up to 8 away, weighted 1 / (distance + 1).
void AnalyzeShotFrequency(RecordingAnalyzer& analyzer);

// Cuts j >= k with cutFrames[j] < cutFrames[k] + min(window, last cut - cutFrames[k]).
int CountCutsAfter(const std::vector<int32_t>& cutFrames, int k, int window);
// Cuts j with 1 <= j <= k and cutFrames[j] > cutFrames[k] - min(window, cutFrames[k]).
int CountCutsBefore(const std::vector<int32_t>& cutFrames, int k, int window);
