#pragma once
#include <cstdint>
#include <memory>
#include <string>

// All settings of a run, read from "vantrel.ini" in the working directory.
//
// The file holds lines of key, equals sign and value. White space is removed everywhere
// outside the first pair of double quotes of a line (also inside keys and values), so
// "shot detection interval = 200" sets `shotdetectioninterval`; keys ignore case; a key
// that names no setting is ignored, which makes any other line a comment. A value outside
// a setting's accepted range is ignored without a message. An off-only switch (default on)
// can only be turned off and an on-only switch (default off) only on: a later line with the
// opposite value does not undo an earlier one. No line can make the reader fail.
//
// A line without "=" is read as its key with an empty value, exactly like "key=": the value
// converts to 0, so a bare "analyzelogo" turns the logo stages off just as "analyzelogo="
// does. One rule for both spellings keeps the file format simple to explain.
struct Settings {
  Settings();

  std::unique_ptr<char[]> pathBuffer;  // kPathBufferSize bytes, zero-filled
  int32_t logomaskerror = 0;
  int32_t shotdetectioninterval = 150;
  int32_t shotdetectionneedshots = 6;
  double LogoMaskMatchingThreshold = 0.7;
  bool analyzeshotfrequency = true;
  bool analyzeborders = true;
  bool analyzelogo = true;
  // Measure the loudness of the recording's audio (app/AudioStage.h).
  bool analyzeaudio = true;
  bool quaterframesd = false;
  bool debugoutput = false;
  bool extractProgramme = true;
  bool extractCommercial = false;
  bool writeDebugScript = false;
  bool forceLogoMatching = false;
  // Always `avisynthPluginPath` followed by "FFMpegSource.dll".
  std::string ffmpegSourcePlugin;
  // Ends in a path separator once set from the file.
  std::string avisynthPluginPath;
  bool externalDecoder = false;
  // Marker files beside the input for players and editors (output/Sidecars.h).
  bool writeEdl = false;
  bool writeChapters = false;
  bool writeFrameList = false;
  // A picture of the analysis along the time axis, "<name>.timeline.png" (output/Timeline.h).
  bool writeTimeline = false;
  // Worker threads of the frame passes: 0 as many as the machine has cores, 1 the plain
  // sequential passes. Every count gives the same results.
  int32_t threads = 0;
};

constexpr int kPathBufferSize = 8192;
// Longest line the reader stores; the rest of a longer physical line is read as the next line.
constexpr int kMaxSettingsLine = 8191;
extern const char* const kDefaultPluginPath;

// Reads the settings file at `path` ("vantrel.ini" in the working directory unless another
// is named) into `settings`; a missing or unreadable file is not an error and leaves every
// field as it is. One that is not a plain file (a folder, a pipe, a device) is not read
// either, and a line on standard error says so. A line naming no setting (other than an
// empty line or a comment starting with "#" or ";"), a value that is not wholly a number and
// a value out of range each get a warning on standard error with the file and line; the
// line's effect stays as described above, so "writeEdl=yes" still reads as 0.
void ReadSettings(Settings& settings, const char* path = "vantrel.ini");

// Normalises the value text of an avisynthPluginPath line (quotes included) into
// pathBuffer and returns it: leading quotes are skipped, the text up to the next quote is
// kept, a path separator is appended when it does not end in one (the last separator it
// contains, or "/" when it contains none, since "/" is the only separator the file system
// here understands), and a result shorter than five characters becomes kDefaultPluginPath.
const char* NormalizePluginPath(const char* value, Settings& settings);

// Prefix conversions used for setting values, independent of the locale. Each reads an
// optional sign and decimal digits and stops at the first other character; no digits give 0.
// The integer form saturates at the int64 limits; the real form takes a full stop as the
// decimal point and an optional exponent, and gives +-HUGE_VAL or 0 beyond double range.
int64_t ParseSettingInt(const char* text);
double ParseSettingDouble(const char* text);
