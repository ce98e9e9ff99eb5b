#pragma once

struct RecordingAnalyzer;

// Decides from the spread of the edge logo match values whether the logo is usable.
bool DecideLogoPresence(RecordingAnalyzer& analyzer);
