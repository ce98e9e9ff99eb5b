#pragma once

struct RecordingAnalyzer;

// Turns commercial shots into merged intervals, prints them and writes result.txt.
void WriteResult(RecordingAnalyzer& analyzer);
