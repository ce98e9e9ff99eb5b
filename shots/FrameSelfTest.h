#pragma once

struct RecordingAnalyzer;

// In debug mode, writes one decoded frame as a grey and a colour picture and prints its colour type.
void RunFrameSelfTest(RecordingAnalyzer& analyzer);
