#pragma once
#include <cstdint>

struct RecordingAnalyzer;

// Recording-specific thresholds by length-weighted two-means clustering: kmeanLogo,
// kmeanLogoConfidence and kmeanShotFrequency; printed and written to "./kmeans" in debug mode.
void ComputeThresholds(RecordingAnalyzer& analyzer);

// The midpoint of the two length-weighted cluster means of `values`. Not a number when
// there is no second centre: no value lies 0.0001 or more from the first (or n is 0).
double WeightedTwoMeansThreshold(const double* values, const int32_t* weights, int n);
