#pragma once

struct RecordingAnalyzer;

// Marks every shot as commercial or not with the classifier chosen for the recording.
void ClassifyShots(RecordingAnalyzer& analyzer);
