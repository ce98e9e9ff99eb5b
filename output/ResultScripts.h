#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RecordingAnalyzer;

// Writes DebugScript.avs, Commercial.avs and Result.avs into the input's directory as the
// settings select them. Each file is replaced as a whole; one that cannot be written is
// reported, an older file of that name removed (RemoveStaleResult), and the others are still
// written. False when any selected script was not written.
[[nodiscard]] bool WriteScripts(RecordingAnalyzer& analyzer);

// The paths WriteScripts writes with the analyzer's settings.
std::vector<std::string> ScriptPaths(const RecordingAnalyzer& analyzer);

using ScriptIntervals = std::vector<std::pair<int32_t, int32_t>>;

// The texts of the three scripts for the imported script `scriptPath` and the commercial
// intervals. Empty when the path cannot be written as an AviSynth string literal.
std::string DebugScriptText(const std::string& scriptPath, const ScriptIntervals& intervals);
std::string CommercialScriptText(const std::string& scriptPath, const ScriptIntervals& intervals);
std::string ResultScriptText(const std::string& scriptPath, const ScriptIntervals& intervals);

// `path` as an AviSynth string literal: in plain quotes, or in triple quotes when it holds a
// double quote. Empty when neither form can hold it (a line break or control character, or a
// quote that triple quotes cannot enclose), so that a file name never becomes script code.
std::string AvsStringLiteral(const std::string& path);
