#pragma once

struct RecordingAnalyzer;

// In debug mode, writes the per-shot log ./extshots.
void WriteShotLog(RecordingAnalyzer& analyzer);
