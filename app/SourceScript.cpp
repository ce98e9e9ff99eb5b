#include "app/SourceScript.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"
#include "output/ResultScripts.h"
#include "platform/Script.h"

namespace {

struct ExtensionKind {
  const char* extension;
  SourceKind kind;
};
constexpr ExtensionKind kExtensionKinds[] = {
    {"avs", Script}, {"mpg", Mpeg}, {"mpeg", Mpeg}, {"ts", Mpeg}, {"ps", Mpeg}, {"vob", Mpeg},
};

// The text of "source.avs" for the input, or false with the reason when a path cannot be
// written as a script string. The paths go in unchanged; one holding a double quote is
// written in the triple-quoted form.
bool SourceScriptText(const std::string& input, const Settings& settings, std::string& text, std::string& reason) {
  const char* refused =
      "cannot be written into a script string (it holds a line break or another control character, three "
      "double quotes in a row, or a double quote at its start or end)";
  const std::string inputLiteral = AvsStringLiteral(input);
  if (inputLiteral.empty()) {
    reason = "the input path \"" + PathForMessage(input) + "\" " + refused;
    return false;
  }
  if (!settings.externalDecoder) {
    text = "DirectShowSource(" + inputLiteral + ")\n";
    return true;
  }
  const std::string pluginLiteral = AvsStringLiteral(settings.ffmpegSourcePlugin);
  if (pluginLiteral.empty()) {
    reason = "the plug-in path \"" + PathForMessage(settings.ffmpegSourcePlugin) + "\" " + refused;
    return false;
  }
  // Both lines end with a blank before the line feed.
  text = "LoadPlugin(" + pluginLiteral + ") \nFFMpegSource(" + inputLiteral + ") \n";
  return true;
}

// Writes the script whole, through a temporary file renamed into place, and keeps its text
// in `text`. On failure prints one line naming the file and the reason; an older script of
// that name is then left as it was.
bool WriteSourceScript(const std::string& scriptPath, const std::string& input, const Settings& settings,
                       std::string& text) {
  std::string reason;
  if (!SourceScriptText(input, settings, text, reason)) {
    std::fprintf(stderr, "cannot write source script \"%s\": %s\n", PathForMessage(scriptPath).c_str(),
                 reason.c_str());
    return false;
  }
  return WriteFileAtomically(scriptPath, text);
}

}  // namespace

int GetSourceKind(const std::string& extension) {
  for (const ExtensionKind& k : kExtensionKinds)
    if (strcasecmp(k.extension, extension.c_str()) == 0) return k.kind;
  return Other;
}

std::string InputDirectoryOf(const std::string& input) {
  const std::string path = input.empty() ? "./source.avs" : input;
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

int OpenSource(const std::string& input, RecordingAnalyzer& a) { return OpenSource(input, a, nullptr, nullptr); }

int OpenSource(const std::string& input, RecordingAnalyzer& a, const std::string* scriptFolder,
               const std::string* shownInput) {
  const std::string path = input.empty() ? "./source.avs" : input;

  // The extension follows the last '.' of the whole path; a path without any has none and
  // is opened like any other recording.
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) {
    a.sourceKind = Other;
  } else {
    const std::string extension = path.substr(dot + 1);
    a.sourceKind = extension.size() > 4 ? Other : GetSourceKind(extension);
  }
  a.inputDirectory = InputDirectoryOf(path);

  const std::string toOpen = a.sourceKind == Script ? path : (scriptFolder ? *scriptFolder : a.inputDirectory) + "source.avs";
  a.scriptPath = toOpen;
  ProtectInput(path);
  if (a.sourceKind != Script) {
    const std::string replaced = ReplacedInput(toOpen);
    if (!replaced.empty()) {
      std::fprintf(stderr, "will not write source script \"%s\": it would replace the input \"%s\"\n",
                   PathForMessage(toOpen).c_str(), PathForMessage(replaced).c_str());
      return kSourceScriptRefused;
    }
    std::string text;
    if (!WriteSourceScript(toOpen, path, a.settings, text)) return kSourceScriptFailed;
    // The run opens the text it wrote, never what another run may have put in the file since.
    PinScriptText(toOpen, std::move(text));
  }

  const int code = a.video.Open(toOpen.c_str(), true, true);
  for (const std::string& read : ScriptFilesRead()) ProtectInput(read);
  if (code != 0) {
    const char* detail = a.video.GetOpenErrorDetail();
    char text[512] = {};
    a.video.GetErrorText(code, text, 511);
    if (a.sourceKind != Script) {
      // The user gave a recording, not the script written for it: the message names the
      // recording and the decoder's reason, never the generated script.
      std::fprintf(stderr, "vantrel: cannot open \"%s\": %s\n", PathForMessage(shownInput ? *shownInput : path).c_str(),
                   OpenFailureReason(detail ? detail : "", text).c_str());
      return code;
    }
    // The script engine's message may quote a path of any length.
    if (detail && *detail) std::fprintf(stderr, "%s\n", PathForMessage(detail, 1000).c_str());
    std::fprintf(stderr, "%s\n", PathForMessage(text, 1000).c_str());
  }
  return code;
}

std::string OpenFailureReason(const std::string& detail, const std::string& fallback) {
  // "DirectShowSource: cannot open 'x.ts': Invalid data found when processing input
  // (source.avs, line 1, column 1)" gives "Invalid data found when processing input".
  const size_t open = detail.find("cannot open '");
  const size_t start = open == std::string::npos ? std::string::npos : detail.find("': ", open);
  std::string reason = start == std::string::npos ? detail : detail.substr(start + 3);
  const size_t place = reason.rfind(" (");
  if (place != std::string::npos && reason.find(", line ", place) != std::string::npos) reason.erase(place);
  if (reason.empty()) reason = fallback;
  return PathForMessage(reason, 1000);
}
