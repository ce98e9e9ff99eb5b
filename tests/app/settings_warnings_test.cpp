// Warnings about settings lines that do not do what they look like: on standard error, with
// the file and the line, and without changing what the line does.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/Settings.h"
#include "tests/support/TestPaths.h"

namespace {

std::string WarningsOf(const std::string& name, const std::string& ini, Settings& settings) {
  const auto path = ScratchDir("settings-warn-" + name) / "my.ini";
  std::ofstream(path, std::ios::binary) << ini;
  testing::internal::CaptureStderr();
  ReadSettings(settings, path.c_str());
  std::string text = testing::internal::GetCapturedStderr();
  // The path is the caller's; show it as the file's name alone.
  for (size_t at; (at = text.find(path.string())) != std::string::npos;) text.replace(at, path.string().size(), "my.ini");
  return text;
}

TEST(SettingsWarnings, NameTheFileLineAndFault) {
  const struct {
    const char* name;
    std::string ini;
    std::string warnings;
  } cases[] = {
      {"misspelt_key", "writeEdl=1\nwriteEld=1\n",
       "vantrel: my.ini line 2: unknown setting \"writeEld\", line ignored\n"},
      {"word_for_switch", "writeEdl=yes\n", "vantrel: my.ini line 1: writeEdl: \"yes\" is not a number, read as 0\n"},
      {"word_for_int", "\n\nthreads=abc\n", "vantrel: my.ini line 3: threads: \"abc\" is not a number, read as 0\n"},
      {"trailing_text", "shotdetectioninterval=200frames\n",
       "vantrel: my.ini line 1: shotdetectioninterval: \"200frames\" is not a number, read as 200\n"},
      {"quoted_number", "debugoutput=\"1\"\n",
       "vantrel: my.ini line 1: debugoutput: \"\"1\"\" is not a number, read as 0\n"},
      {"no_value", "analyzelogo\n", "vantrel: my.ini line 1: analyzelogo: no value, read as 0\n"},
      {"out_of_range", "threads=999\nLogoMaskMatchingThreshold=0.95\n",
       "vantrel: my.ini line 1: threads: 999 is out of range (accepted: 0 to 256), ignored\n"
       "vantrel: my.ini line 2: LogoMaskMatchingThreshold: 0.95 is out of range (accepted: between 0.05 and "
       "0.95), ignored\n"},
      {"unquoted_path", "avisynthPluginPath=/opt/avs\n",
       "vantrel: my.ini line 1: avisynthPluginPath: the value must be in double quotes, line ignored\n"},
      // Comments, blank lines, white space, case and good values are quiet; CR LF endings too.
      {"quiet", "# comment = with an equals sign\n; another\n\n  Shot Detection Interval = 200\r\n"
                "DEBUGOUTPUT=1\nLogoMaskMatchingThreshold=5e-1\nthreads=-0\navisynthPluginPath=\"/opt/avs\"\n",
       ""},
  };
  for (const auto& c : cases) {
    Settings settings;
    EXPECT_EQ(WarningsOf(c.name, c.ini, settings), c.warnings) << c.name;
  }
}

// The warnings change nothing: the file format's rules still decide every value.
TEST(SettingsWarnings, LeaveTheValuesAsTheFormatReadsThem) {
  Settings settings;
  WarningsOf("values", "writeEdl=yes\nanalyzelogo=no\nshotdetectioninterval=200frames\nthreads=999\n", settings);
  EXPECT_FALSE(settings.writeEdl);
  EXPECT_FALSE(settings.analyzelogo);
  EXPECT_EQ(settings.shotdetectioninterval, 200);
  EXPECT_EQ(settings.threads, 0);
}

// A file of nothing but mistakes is reported in a bounded number of lines.
TEST(SettingsWarnings, AreCappedPerFile) {
  std::string ini;
  for (int i = 0; i < 500; ++i) ini += "nosuchkey" + std::to_string(i) + "=1\n";
  Settings settings;
  const std::string text = WarningsOf("capped", ini, settings);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21) << text;
  EXPECT_NE(text.find("vantrel: my.ini: further warnings not shown\n"), std::string::npos);
}

// The shipped sample file is read without a single warning and changes no default.
TEST(SettingsWarnings, SampleFileIsQuietAndKeepsTheDefaults) {
  std::ifstream sample(SourceDir() / "data" / "vantrel.ini");
  const std::string text((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  Settings settings;
  EXPECT_EQ(WarningsOf("sample", text, settings), "");
  const Settings defaults;
  EXPECT_EQ(settings.shotdetectioninterval, defaults.shotdetectioninterval);
  EXPECT_EQ(settings.analyzelogo, defaults.analyzelogo);
  EXPECT_EQ(settings.debugoutput, defaults.debugoutput);
  EXPECT_EQ(settings.writeEdl, defaults.writeEdl);
  EXPECT_EQ(settings.threads, defaults.threads);
  EXPECT_EQ(settings.avisynthPluginPath, defaults.avisynthPluginPath);
}

}  // namespace
