#pragma once

struct RecordingAnalyzer;

// Edge and alpha logo match of every shot's middle frame.
void MatchLogo(RecordingAnalyzer& analyzer);
