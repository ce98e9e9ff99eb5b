#include "app/SourceScript.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#include "app/RecordingAnalyzer.h"
#include "output/ResultScripts.h"

namespace {

struct ExtensionKind {
  const char* extension;
  SourceKind kind;
};
constexpr ExtensionKind kExtensionKinds[] = {
    {"avs", Script}, {"mpg", Mpeg}, {"mpeg", Mpeg}, {"ts", Mpeg}, {"ps", Mpeg}, {"vob", Mpeg},
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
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
    reason = "the input path \"" + input + "\" " + refused;
    return false;
  }
  if (!settings.externalDecoder) {
    text = "DirectShowSource(" + inputLiteral + ")\n";
    return true;
  }
  const std::string pluginLiteral = AvsStringLiteral(settings.ffmpegSourcePlugin);
  if (pluginLiteral.empty()) {
    reason = "the plug-in path \"" + settings.ffmpegSourcePlugin + "\" " + refused;
    return false;
  }
  // Both lines end with a blank before the line feed.
  text = "LoadPlugin(" + pluginLiteral + ") \nFFMpegSource(" + inputLiteral + ") \n";
  return true;
}

// Creates (or empties) the script and writes it whole. On failure prints one line naming
// the file and the reason, and leaves no partial script behind.
bool WriteSourceScript(const std::string& scriptPath, const std::string& input, const Settings& settings) {
  std::string text, reason;
  if (!SourceScriptText(input, settings, text, reason)) {
    std::printf("cannot write source script \"%s\": %s\n", scriptPath.c_str(), reason.c_str());
    return false;
  }
  std::unique_ptr<FILE, FileCloser> file(std::fopen(scriptPath.c_str(), "w"));
  if (!file) {
    std::printf("cannot create source script \"%s\": %s\n", scriptPath.c_str(), std::strerror(errno));
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  int error = errno;
  if (std::fclose(file.release()) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    std::printf("cannot write source script \"%s\": %s\n", scriptPath.c_str(), std::strerror(error));
    std::remove(scriptPath.c_str());
    return false;
  }
  return true;
}

}  // namespace

int GetSourceKind(const std::string& extension) {
  for (const ExtensionKind& k : kExtensionKinds)
    if (strcasecmp(k.extension, extension.c_str()) == 0) return k.kind;
  return Other;
}

int OpenSource(const std::string& input, RecordingAnalyzer& a) { return OpenSource(input, a, nullptr); }

int OpenSource(const std::string& input, RecordingAnalyzer& a, const std::string* scriptFolder) {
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
  const size_t separator = path.find_last_of("/\\");
  a.inputDirectory = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);

  const std::string toOpen = a.sourceKind == Script ? path : (scriptFolder ? *scriptFolder : a.inputDirectory) + "source.avs";
  a.scriptPath = toOpen;
  if (a.sourceKind != Script && !WriteSourceScript(toOpen, path, a.settings)) return kSourceScriptFailed;

  const int code = a.video.Open(toOpen.c_str(), true, true);
  if (code != 0) {
    const char* detail = a.video.GetOpenErrorDetail();
    if (detail && *detail) std::printf("%s\n", detail);
    char text[512] = {};
    a.video.GetErrorText(code, text, 511);
    std::printf("%s\n", text);
  }
  return code;
}
