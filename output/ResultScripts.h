#pragma once

struct RecordingAnalyzer;

// Writes Result.avs, Commercial.avs and DebugScript.avs as the settings select them.
void WriteScripts(RecordingAnalyzer& analyzer);
