#pragma once
#include <cstdint>
#include <memory>
#include <string>

// All settings of a run, read from "vantrel.ini" in the working directory.
struct Settings {
  Settings();

  std::unique_ptr<char[]> pathBuffer;  // 8192 bytes, zero-filled
  int32_t logomaskerror = 0;
  int32_t shotdetectioninterval = 150;
  int32_t shotdetectionneedshots = 6;
  double LogoMaskMatchingThreshold = 0.7;
  bool analyzeshotfrequency = true;
  bool analyzeborders = true;
  bool analyzelogo = true;
  bool quaterframesd = false;
  bool debugoutput = false;
  bool extractProgramme = true;
  bool extractCommercial = false;
  bool writeDebugScript = false;
  bool forceLogoMatching = false;
  std::string ffmpegSourcePlugin;
  std::string avisynthPluginPath;
  bool externalDecoder = false;
};

constexpr int kPathBufferSize = 8192;
extern const char* const kDefaultPluginPath;

// Reads "vantrel.ini" from the working directory into `settings`; a missing file is not an error.
void ReadSettings(Settings& settings);
// Normalises the quoted value of an avisynthPluginPath line into pathBuffer and returns it.
const char* NormalizePluginPath(const char* value, Settings& settings);
