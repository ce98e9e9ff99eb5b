#pragma once
#include <string>

struct RecordingAnalyzer;

// Kind of input for an extension without its dot (compared ignoring case).
int GetSourceKind(const std::string& extension);
// Opens the input as the analyzer's video, through a generated "source.avs" unless it is a
// script. Prints the open error; returns the source's error code, 0 on success.
int OpenSource(const std::string& input, RecordingAnalyzer& analyzer);
