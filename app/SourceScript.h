#pragma once
#include <string>

struct RecordingAnalyzer;

// Kind of input for an extension without its dot (compared ignoring case): "avs" is a
// `Script`; "mpg", "mpeg", "ts", "ps" and "vob" are `Mpeg`; anything else is `Other`.
int GetSourceKind(const std::string& extension);

// Opens the input as the analyzer's video. A script is opened directly; any other input is
// wrapped in a "source.avs" written next to it, which is opened instead. Sets `sourceKind`,
// `inputDirectory` and `scriptPath`. An empty input means "./source.avs"; an input without
// any '.' is `Other`. On failure prints why (the script engine's message, when it gave one,
// on the line before the source's error text) and returns the source's error code, or
// kSourceScriptFailed when "source.avs" could not be written; 0 on success.
int OpenSource(const std::string& input, RecordingAnalyzer& analyzer);
// The same with the generated "source.avs" in `scriptFolder` (ending in a separator, "" for
// the working folder) instead of the input's folder; null means the input's folder.
int OpenSource(const std::string& input, RecordingAnalyzer& analyzer, const std::string* scriptFolder);

// OpenSource's result when "source.avs" could not be written; nothing was opened.
constexpr int kSourceScriptFailed = -1;
