#pragma once

struct RecordingAnalyzer;

// Runs the analysis stages in their fixed order with their console messages.
void RunPipeline(RecordingAnalyzer& analyzer);
