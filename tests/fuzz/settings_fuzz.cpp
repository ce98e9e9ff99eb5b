// The settings reader on an arbitrary "vantrel.ini", and the value conversions on the same
// bytes as text.
#include <cstdint>
#include <string>

#include "core/Settings.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterFuzzWorkingDir();
  if (!WriteFuzzInput("vantrel.ini", data, size)) return 0;
  Settings settings;
  ReadSettings(settings);
  std::string text(reinterpret_cast<const char*>(data), size);
  ParseSettingInt(text.c_str());
  ParseSettingDouble(text.c_str());
  NormalizePluginPath(text.substr(0, kMaxSettingsLine).c_str(), settings);
  return 0;
}
