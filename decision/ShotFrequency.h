#pragma once

struct RecordingAnalyzer;

// Cut density of every shot and motion smoothing over neighbouring shots.
void AnalyzeShotFrequency(RecordingAnalyzer& analyzer);
