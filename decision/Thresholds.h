#pragma once

struct RecordingAnalyzer;

// Recording-specific thresholds by length-weighted two-means clustering.
void ComputeThresholds(RecordingAnalyzer& analyzer);
