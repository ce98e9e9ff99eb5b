#pragma once
#include <string>

struct RecordingAnalyzer;

// Kind of input for an extension without its dot (compared ignoring case): "avs" is a
// `Script`; "mpg", "mpeg", "ts", "ps" and "vob" are `Mpeg`; anything else is `Other`.
int GetSourceKind(const std::string& extension);

// Opens the input as the analyzer's video. A script is opened directly; any other input is
// wrapped in a "source.avs" written next to it, which is opened instead: the script is
// written atomically and the text written is what is opened, so that another run rewriting
// the file cannot change this one's input. The input and every file the script reads are
// protected from this run's outputs (ProtectInput). Sets `sourceKind`,
// `inputDirectory` and `scriptPath`. An empty input means "./source.avs"; an input without
// any '.' is `Other`. On failure prints why (the script engine's message, when it gave one,
// on the line before the source's error text) and returns the source's error code, or
// kSourceScriptFailed when "source.avs" could not be written, kSourceScriptRefused when it
// would replace the input; 0 on success.
int OpenSource(const std::string& input, RecordingAnalyzer& analyzer);
// The same with the generated "source.avs" in `scriptFolder` (ending in a separator, "" for
// the working folder) instead of the input's folder, and messages naming the input as
// `shownInput` (the user's spelling of it); null means the input's folder and `input`.
int OpenSource(const std::string& input, RecordingAnalyzer& analyzer, const std::string* scriptFolder,
               const std::string* shownInput = nullptr);

// The reason in a script engine's message about a recording that would not open, without the
// function's name and the generated script's place; `fallback` when it holds none.
std::string OpenFailureReason(const std::string& detail, const std::string& fallback);

// OpenSource's result when "source.avs" could not be written; nothing was opened.
constexpr int kSourceScriptFailed = -1;
// OpenSource's result when writing "source.avs" would replace the input itself.
constexpr int kSourceScriptRefused = -2;

// The folder part of an input path, separator included ("" when it has none): where
// "source.avs", "result.txt" and the result scripts go.
std::string InputDirectoryOf(const std::string& input);
