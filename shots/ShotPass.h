#pragma once

struct RecordingAnalyzer;

// The one sequential pass over all frames: cuts the recording into shots and lists black frames.
void DetectShotsAndBlackFrames(RecordingAnalyzer& analyzer);
