#pragma once

struct RecordingAnalyzer;

// Measures the borders of every shot's middle frame and the usual border depths; calls ClassifyBorders.
void ExtractBorders(RecordingAnalyzer& analyzer);
