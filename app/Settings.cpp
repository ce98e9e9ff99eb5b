// Placeholder reader: defaults only.
#include "app/Settings.h"

#include <cstring>

const char* const kDefaultPluginPath = "C:\\Program Files\\AviSynth 2.5\\plugins\\";

// The trailing () zero-fills the buffer, so it starts as an empty string.
Settings::Settings()
    : pathBuffer(new char[kPathBufferSize]()),
      ffmpegSourcePlugin(std::string(kDefaultPluginPath) + "FFMpegSource.dll"),
      avisynthPluginPath(kDefaultPluginPath) {}

void ReadSettings(Settings&) {}
// The returned pointer stays owned by settings and must not outlive it.
const char* NormalizePluginPath(const char*, Settings& settings) { return settings.pathBuffer.get(); }
