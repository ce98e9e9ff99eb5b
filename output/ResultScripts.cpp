/*
 * Turns the commercial intervals into AviSynth scripts that import the input script, keep its clip
 * as zelo_source and join Trim pieces of it into zelo_result. The three text functions only build
 * strings; WriteScripts picks the wanted ones from a table and writes them. An empty text is the
 * signal that the script path could not be quoted. The intervals must be in ascending order, with
 * inclusive last frames.
 */
#include "output/ResultScripts.h"

#include <cstdio>

#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"

std::string AvsStringLiteral(const std::string& path) {
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not taken for control characters.
  for (unsigned char ch : path)
    if (ch < 0x20 || ch == 0x7f) return {};
  if (path.find('"') == std::string::npos) return "\"" + path + "\"";
  // The path holds a quote here, so it is not empty and front() and back() are valid. A quote at
  // either end would run into the enclosing three.
  if (path.find("\"\"\"") != std::string::npos || path.front() == '"' || path.back() == '"') return {};
  return "\"\"\"" + path + "\"\"\"";
}

namespace {

// Trim's last frame for a piece that ends at `last`: a last frame of 0 would mean the whole
// clip, so a piece of frame 0 alone asks for one frame (-1).
int32_t TrimLast(int32_t last) { return last == 0 ? -1 : last; }

// The two lines every script starts with; false when the path cannot be quoted.
bool OpenScript(std::string& out, const std::string& scriptPath) {
  const std::string literal = AvsStringLiteral(scriptPath);
  if (literal.empty()) return false;
  out = "Import(" + literal + ")\n";
  out += "zelo_source = last\n";
  return true;
}

}  // namespace

std::string DebugScriptText(const std::string& scriptPath, const ScriptIntervals& intervals) {
  std::string out;
  if (!OpenScript(out, scriptPath)) return {};
  // A clip of length 0 with the format of the source, to which the pieces can be appended.
  out += "zelo_result = BlankClip(zelo_source, 0)\n";
  // Last frame of the previous break; -1 lets the programme start at frame 0. Breaks 0-99 and
  // 300-399 give commercial 0-99, programme 100-299, commercial 300-399, then programme from 400.
  int32_t p = -1;
  for (const auto& [first, last] : intervals) {
    // The programme between the breaks; none before a break that starts the recording.
    if (first > p + 1)
      AppendFormat(out, "zelo_result = zelo_result + \t\t\t\t\t\t\t\t Subtitle(zelo_source.Trim(%d,%d), \"Programme\")\n",
                   p + 1, TrimLast(first - 1));
    AppendFormat(out, "zelo_result = zelo_result + \t\t\t\t\t\t\t\t Subtitle(zelo_source.Trim(%d,%d), \"Commercial\")\n",
                 first, TrimLast(last));
    p = last;
  }
  // A last frame of 0 means up to the end of the clip, so the frame count is not needed.
  AppendFormat(out, "zelo_result = zelo_result + \t\t\t\t\t\t Subtitle(zelo_source.Trim(%d,%d), \"Programme\")\n", p + 1, 0);
  out += "zelo_result\n";
  return out;
}

std::string CommercialScriptText(const std::string& scriptPath, const ScriptIntervals& intervals) {
  std::string out;
  if (!OpenScript(out, scriptPath)) return {};
  out += "zelo_result = BlankClip(zelo_source, 0)\n";
  for (const auto& [first, last] : intervals)
    AppendFormat(out, "zelo_result = zelo_result + zelo_source.Trim(%d,%d)\n", first, TrimLast(last));
  out += "zelo_result\n";
  return out;
}

std::string ResultScriptText(const std::string& scriptPath, const ScriptIntervals& intervals) {
  std::string out;
  if (!OpenScript(out, scriptPath)) return {};
  if (intervals.empty()) return out;  // the imported clip plays unchanged
  out += "zelo_result = BlankClip(zelo_source, 0)\n";
  const char* piece = "zelo_result = zelo_result + zelo_source.Trim(%d,%d)\n";
  // The programme before the first break, from frame 0.
  if (intervals.front().first > 0) AppendFormat(out, piece, 0, TrimLast(intervals.front().first - 1));
  // Breaks 100-199 and 500-599 give Trim(200,499). This relies on at least one programme frame
  // between neighbours. TrimLast is not needed, as a piece after a break cannot end at frame 0.
  for (size_t i = 1; i < intervals.size(); ++i)
    AppendFormat(out, piece, intervals[i - 1].second + 1, intervals[i].first - 1);
  AppendFormat(out, piece, intervals.back().second + 1, 0);
  out += "zelo_result\n";
  return out;
}

namespace {

struct ResultScript {
  bool Settings::*wanted;
  const char* name;
  std::string (*text)(const std::string&, const ScriptIntervals&);
};
// ScriptPaths and WriteScripts both walk this table, so the listed paths match the written ones.
const ResultScript kScripts[] = {{&Settings::writeDebugScript, "DebugScript.avs", DebugScriptText},
                           {&Settings::extractCommercial, "Commercial.avs", CommercialScriptText},
                           {&Settings::extractProgramme, "Result.avs", ResultScriptText}};

}  // namespace

std::vector<std::string> ScriptPaths(const RecordingAnalyzer& analyzer) {
  std::vector<std::string> paths;
  for (const ResultScript& script : kScripts)
    if (analyzer.settings.*script.wanted) paths.push_back(analyzer.inputDirectory + script.name);
  return paths;
}

bool WriteScripts(RecordingAnalyzer& analyzer) {
  bool allWritten = true;
  for (const ResultScript& script : kScripts) {
    if (!(analyzer.settings.*script.wanted)) continue;
    const std::string path = analyzer.inputDirectory + script.name;
    const std::string text = script.text(analyzer.scriptPath, analyzer.commercialIntervals);
    bool written = false;
    // A successful text holds at least the Import line, so empty can only mean a path that cannot
    // be quoted.
    if (text.empty()) {
      std::fprintf(stderr, "Error when writing file \"%s\": the path \"%s\" cannot be written as an AviSynth string\n",
                   PathForMessage(path).c_str(), PathForMessage(analyzer.scriptPath).c_str());
    } else {
      written = WriteFileAtomically(path, text);
    }
    if (!written) {
      RemoveStaleResult(path);
      allWritten = false;
    }
  }
  return allWritten;
}
