// Placeholder opening: the input is opened directly.
#include "app/SourceScript.h"

#include <cstdio>

#include "app/RecordingAnalyzer.h"

int GetSourceKind(const std::string&) { return Other; }

int OpenSource(const std::string& input, RecordingAnalyzer& a) {
  int code = a.video.Open(input.c_str(), true, true);
  if (code != 0) {
    char text[512] = {};
    a.video.GetErrorText(code, text, 511);
    std::printf("%s\n", text);
  }
  a.scriptPath = input;
  return code;
}
