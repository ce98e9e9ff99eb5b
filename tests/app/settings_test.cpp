// The settings file "vantrel.ini": line reader, key table, value conversion, plug-in path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "core/Settings.h"
#include "tests/support/TestPaths.h"

using namespace std::string_literals;

namespace {

// Checks how settings text turns into field values, both through whole files and by calling the
// converters directly. File tests write the text to a scratch folder, make it the working
// directory, let ReadSettings fill a Settings object and compare that object field by field with a
// default one adjusted by hand. The number and path tests skip the file and pass single values to
// the parsing functions. The last test feeds very long and random content, followed by one good
// line that must still be read. Binary mode in the writer keeps CR, LF and NUL bytes exactly as
// the case spells them.
void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Reads `ini` as "vantrel.ini" in a scratch folder of its own into `settings`.
void ReadFrom(const std::string& name, const std::string& ini, Settings& settings) {
  // The order matters: the file has to exist before ReadSettings looks for it, and ReadSettings
  // gets no path, so it finds the file only through the working directory. The guard holds that
  // directory until this function returns.
  const auto dir = ScratchDir("settings-" + name);
  WriteFile(dir / "vantrel.ini", ini);
  ScopedWorkingDir cwd(dir);
  ReadSettings(settings);
}

// Compares with EXPECT rather than ASSERT, so one run reports all the fields that differ. A field
// added to Settings has to be added here too, or a file that changes it by mistake passes
// unnoticed. pathBuffer is left out; it is only working space for the path and has its own checks
// below.
void ExpectSameSettings(const Settings& actual, const Settings& expected) {
  EXPECT_EQ(actual.logomaskerror, expected.logomaskerror);
  EXPECT_EQ(actual.shotdetectioninterval, expected.shotdetectioninterval);
  EXPECT_EQ(actual.shotdetectionneedshots, expected.shotdetectionneedshots);
  EXPECT_EQ(actual.LogoMaskMatchingThreshold, expected.LogoMaskMatchingThreshold);
  EXPECT_EQ(actual.analyzeshotfrequency, expected.analyzeshotfrequency);
  EXPECT_EQ(actual.analyzeborders, expected.analyzeborders);
  EXPECT_EQ(actual.analyzelogo, expected.analyzelogo);
  EXPECT_EQ(actual.quaterframesd, expected.quaterframesd);
  EXPECT_EQ(actual.debugoutput, expected.debugoutput);
  EXPECT_EQ(actual.extractProgramme, expected.extractProgramme);
  EXPECT_EQ(actual.extractCommercial, expected.extractCommercial);
  EXPECT_EQ(actual.writeDebugScript, expected.writeDebugScript);
  EXPECT_EQ(actual.forceLogoMatching, expected.forceLogoMatching);
  EXPECT_EQ(actual.avisynthPluginPath, expected.avisynthPluginPath);
  EXPECT_EQ(actual.ffmpegSourcePlugin, expected.ffmpegSourcePlugin);
  EXPECT_EQ(actual.externalDecoder, expected.externalDecoder);
  EXPECT_EQ(actual.writeEdl, expected.writeEdl);
  EXPECT_EQ(actual.writeChapters, expected.writeChapters);
  EXPECT_EQ(actual.writeFrameList, expected.writeFrameList);
  EXPECT_EQ(actual.threads, expected.threads);
}

// A path setting moves two fields together, because the plug-in's file name is built from the
// folder. `dir` must already end in its separator: "/opt/avs/" gives "/opt/avs/FFMpegSource.dll".
void SetPath(Settings& s, const std::string& dir) {
  s.avisynthPluginPath = dir;
  s.ffmpegSourcePlugin = dir + "FFMpegSource.dll";
}

// `ini` is a std::string, not a C string, so that a case can hold NUL bytes; such a literal needs
// the s suffix, or the text stops at its first NUL.
struct FileCase {
  const char* name;
  std::string ini;
  // Turns default settings into the expected ones.
  std::function<void(Settings&)> expect;
};

// Exactly fills one stored line, so text placed after it starts a new one. With one x fewer, the
// "d" of "debugoutput=1" still fits into the first line and the next one starts with
// "ebugoutput=1", an unknown key. Must stay above kFileCases, which uses it during its own
// initialization.
const std::string kLong(kMaxSettingsLine, 'x');

// An `expect` that does nothing says that the file must leave the defaults alone. Where a key
// appears twice, the second line is usually the one under test: after "shotdetectioninterval=100",
// the 99 is outside 100 to 500 and must not replace it.
const FileCase kFileCases[] = {
    {"blanks_inside_key", "shot detection interval = 200\n",
     [](Settings& s) { s.shotdetectioninterval = 200; }},
    {"capitals_then_off_again", "DEBUGOUTPUT=1\ndebugoutput=0\n",
     [](Settings& s) { s.debugoutput = true; }},
    {"off_only_switch_not_undone", "analyzelogo=0\nanalyzelogo=1\n",
     [](Settings& s) { s.analyzelogo = false; }},
    {"on_only_switch_any_non_zero", "debugoutput=-1\nquaterframesd=2\nanalyzelogo=7\n",
     [](Settings& s) { s.debugoutput = s.quaterframesd = true; }},
    {"every_switch",
     "analyzeshotfrequency=0\nanalyzeborders=0\nanalyzelogo=0\nquaterframesd=1\n"
     "debugoutput=1\nwriteDebugScript=1\nextractCommercial=1\nextractProgramme=0\n"
     "forceLogoMatching=1\nexternalDecoder=1\nwriteEdl=1\nwriteChapters=1\nwriteFrameList=1\n"
     "writeedl=0\n",
     [](Settings& s) {
       // These four start out true and a file can only turn them off; the switches in the next
       // three statements start out false and can only be turned on.
       s.analyzeshotfrequency = s.analyzeborders = s.analyzelogo = s.extractProgramme = false;
       s.quaterframesd = s.debugoutput = s.writeDebugScript = s.extractCommercial = true;
       s.forceLogoMatching = s.externalDecoder = true;
       // The closing "writeedl=0" matches the key in spite of its case, yet must not undo the
       // earlier "writeEdl=1".
       s.writeEdl = s.writeChapters = s.writeFrameList = true;
     }},
    {"interval_lower_bound", "shotdetectioninterval=100\nshotdetectioninterval=99\n",
     [](Settings& s) { s.shotdetectioninterval = 100; }},
    {"interval_upper_bound", "shotdetectioninterval=500\nshotdetectioninterval=501\n",
     [](Settings& s) { s.shotdetectioninterval = 500; }},
    {"interval_wrapping_number_ignored", "shotdetectioninterval=4294967496\n",  // 2^32 + 200
     [](Settings&) {}},
    {"interval_decimal_prefix", "shotdetectioninterval=0200frames\n",
     [](Settings& s) { s.shotdetectioninterval = 200; }},
    {"interval_hex_reads_zero", "shotdetectioninterval=0x1F4\n", [](Settings&) {}},
    {"other_int_bounds",
     "logomaskerror=32\nlogomaskerror=33\nshotdetectionneedshots=20\nshotdetectionneedshots=4\n",
     [](Settings& s) {
       // Both values sit on the edge of their range: 32 is taken and the following 33 ignored, 20
       // is taken and the following 4 ignored.
       s.logomaskerror = 32;
       s.shotdetectionneedshots = 20;
     }},
    {"threads_bounds", "threads=256\nthreads=257\nthreads=-1\n", [](Settings& s) { s.threads = 256; }},
    {"threads_zero_is_every_core", "threads=4\nthreads=0\n", [](Settings& s) { s.threads = 0; }},
    {"threshold_open_range",
     "LogoMaskMatchingThreshold=0.9\nLogoMaskMatchingThreshold=0.95\nLogoMaskMatchingThreshold=0.05\n",
     [](Settings& s) { s.LogoMaskMatchingThreshold = 0.9; }},
    {"threshold_comma_reads_zero", "LogoMaskMatchingThreshold=0,5\n", [](Settings&) {}},
    {"quoted_number_reads_zero", "debugoutput=\"1\"\nshotdetectioninterval=\"200\"\n",
     [](Settings&) {}},
    {"first_equals_splits", "shotdetectioninterval==200\n", [](Settings&) {}},
    {"line_without_equals_is_empty_value", "analyzelogo\ndebugoutput\nshotdetectioninterval\n",
     [](Settings& s) { s.analyzelogo = false; }},
    {"comments_and_unknown_keys", "# debugoutput=1\n;debugoutput=1\n[main]\n\ndebug_output=1\n",
     [](Settings&) {}},
    {"crlf_and_no_final_line_feed", "debugoutput=1\r\nshotdetectioninterval=300",
     [](Settings& s) {
       // The CR before the line feed must not spoil the value, and the end of the file has to
       // finish the last line just as a line feed would.
       s.debugoutput = true;
       s.shotdetectioninterval = 300;
     }},
    {"nul_ends_value", "debugoutput=1\0garbage\n\0shotdetectioninterval=300\n"s,
     [](Settings& s) { s.debugoutput = true; }},
    {"windows_path_gets_backslash", "avisynthPluginPath = \"D:\\AviSynth\\plugins\"\n",
     [](Settings& s) { SetPath(s, "D:\\AviSynth\\plugins\\"); }},
    {"blanks_inside_quotes_stay", "avisynthPluginPath=\"/opt/my avs/plugins\"\n",
     [](Settings& s) { SetPath(s, "/opt/my avs/plugins/"); }},
    {"text_after_second_quote_dropped", "avisynthPluginPath=\"/opt/avs\" \"/other/\"\n",
     [](Settings& s) { SetPath(s, "/opt/avs/"); }},
    {"unquoted_path_no_effect", "avisynthPluginPath=/opt/avs/plugins/\n", [](Settings&) {}},
    {"one_quote_no_effect", "avisynthPluginPath=\"/opt/avs/plugins/\n", [](Settings&) {}},
    {"empty_quotes_give_default", "avisynthPluginPath=\"/opt/avs/\"\navisynthPluginPath=\"\"\n",
     [](Settings&) {}},
    {"short_path_gives_default", "avisynthPluginPath=\"/opt/avs/\"\navisynthPluginPath=\"C:\"\n",
     [](Settings&) {}},
    // A line ends once 8191 characters are stored; the rest is read as the next line.
    {"long_line_continues", kLong + "debugoutput=1\n", [](Settings& s) { s.debugoutput = true; }},
    {"long_line_boundary", kLong.substr(1) + "debugoutput=1\n", [](Settings&) {}},
    {"blanks_do_not_count", std::string(20000, ' ') + "debugoutput=1\n",
     [](Settings& s) { s.debugoutput = true; }},
    {"dropped_text_does_not_count",
     "avisynthPluginPath=\"/opt/avs/\"" + std::string(20000, 'x') + "\ndebugoutput=1\n",
     [](Settings& s) {
       // The 20000 characters after the second quote are far more than a stored line holds, but
       // they are dropped before they count, so the path is taken as if they were not there.
       SetPath(s, "/opt/avs/");
       s.debugoutput = true;
     }},
    {"quote_counter_fresh_after_split",
     "\"" + std::string(kMaxSettingsLine - 1, ' ') + "debug output=1\n",
     [](Settings& s) { s.debugoutput = true; }},
};

// Reader and `expect` each start from a default Settings, so a case describes only the
// differences. The trace adds the case's name to any mismatch reported inside the helper.
TEST(Settings, FileCases) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.name);
    Settings actual;
    ReadFrom(c.name, c.ini, actual);
    Settings expected;
    c.expect(expected);
    ExpectSameSettings(actual, expected);
  }
}

TEST(Settings, DefaultsAndMissingFile) {
  Settings s;
  EXPECT_EQ(s.avisynthPluginPath, "C:\\Program Files\\AviSynth 2.5\\plugins\\");
  EXPECT_EQ(s.ffmpegSourcePlugin, "C:\\Program Files\\AviSynth 2.5\\plugins\\FFMpegSource.dll");
  // ASSERT stops at the first byte that is not zero instead of reporting each one in the buffer.
  for (int i = 0; i < kPathBufferSize; ++i) ASSERT_EQ(s.pathBuffer[i], 0) << i;

  // Without a file every field keeps the value it had, default or not.
  s.shotdetectioninterval = 222;
  // Both fields are moved off their defaults first; a reader that reset the object when it finds
  // no file would otherwise go undetected.
  s.debugoutput = true;
  ScopedWorkingDir cwd(ScratchDir("settings-missing"));
  ReadSettings(s);
  Settings expected;
  expected.shotdetectioninterval = 222;
  expected.debugoutput = true;
  ExpectSameSettings(s, expected);
}

// Reading takes the longest decimal prefix and gives 0 if there is none; numbers too large for 64
// bits stop at the nearest limit instead of wrapping. The width matters to the range checks:
// 4294967496 cut to 32 bits would be 200, a valid interval.
TEST(Settings, IntConversion) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"", 0},    {"-", 0},     {"+7", 7},       {"-7", -7},          {"0200", 200},
      {"12ab", 12}, {"0x10", 0}, {"\"1\"", 0},   {"1.9", 1},          {"9223372036854775807", kMax},
      {"99999999999999999999", kMax},            {"-9223372036854775808", kMin},
      {"-99999999999999999999", kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSettingInt(c.text), c.value) << c.text;
}

// Only plain decimal notation counts, so "inf", "nan" and hexadecimal text read as 0, unlike with
// strtod. Overflow is judged on the whole number, not on the exponent alone: "0.002e311" is 2e308
// and too large, while "0.0012e311" is 1.2e308 and still fits. "0.00012e-320" is 1.2e-324, less
// than half the smallest double, and becomes 0.
TEST(Settings, DoubleConversion) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"", 0.0},        {".", 0.0},         {"-", 0.0},        {"+.", 0.0},     {"e5", 0.0},
      {"0.9", 0.9},     {"+0.3x", 0.3},     {"-2.5", -2.5},    {".25", 0.25},   {"5.", 5.0},
      {"5e-1", 0.5},    {"1E+2", 100.0},    {"0.5e", 0.5},     {"1e+", 1.0},    {"12.5.3", 12.5},
      {"0,6", 0.0},     {"0x1p3", 0.0},     {"inf", 0.0},      {"nan", 0.0},    {"\"0.5\"", 0.0},
      {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL}, {"1e-400", 0.0}, {"000200e306", HUGE_VAL},
      {"0.002e311", HUGE_VAL}, {"0.0012e311", 1.2e308},
      {"0.00012e-320", 0.0}, {"1e99999999999999999999", HUGE_VAL},
  };
  // The comparison is exact, without tolerance, so a result that is off in its last bit fails.
  for (const auto& c : cases) EXPECT_EQ(ParseSettingDouble(c.text), c.value) << c.text;
}

// The length test comes after the separator is added: "C:" becomes "C:/", three characters, and
// gives way to the default, while "abcd/" has five and stays.
TEST(Settings, NormalizePluginPath) {
  const struct {
    const char* value;
    const char* path;
  } cases[] = {
      {"\"D:\\AviSynth\\plugins\"", "D:\\AviSynth\\plugins\\"},
      {"\"/opt/avs/plugins\"", "/opt/avs/plugins/"},
      {"\"/opt/avs/plugins/\"", "/opt/avs/plugins/"},
      {"\"C:\\a/b\\c\"", "C:\\a/b\\c\\"},   // the last separator seen is appended
      {"\"C:\\a\\b/cd\"", "C:\\a\\b/cd/"},
      {"\"plugins\"", "plugins/"},         // no separator at all: "/"
      {"\"\"\"/opt/avs\"rest\"", "/opt/avs/"},  // a run of leading quotes is skipped
      {"/opt/avs", "/opt/avs/"},           // no closing quote: up to the end
      {"\"\"", kDefaultPluginPath},
      {"\"C:\"", kDefaultPluginPath},
      {"\"abc\"", kDefaultPluginPath},     // "abc/" is still shorter than five
      {"\"abcd\"", "abcd/"},
  };
  for (const auto& c : cases) {
    Settings s;
    EXPECT_STREQ(NormalizePluginPath(c.value, s), c.path) << c.value;
    // The result points into the buffer owned by the Settings object, for the default path as
    // well. A second call with the same object overwrites the first result, so callers that need
    // to keep it must copy it.
    EXPECT_EQ(NormalizePluginPath(c.value, s), s.pathBuffer.get());
  }

  // A value longer than the buffer is cut so that the separator and the final zero still fit.
  Settings s;
  const std::string huge = "\"/" + std::string(3 * kPathBufferSize, 'a') + "\"";
  const std::string path = NormalizePluginPath(huge.c_str(), s);
  // One byte of the buffer is left for the final zero, and the separator takes the last place
  // before it.
  EXPECT_EQ(path.size(), size_t(kPathBufferSize - 1));
  EXPECT_EQ(path.back(), '/');
}

// No input can make the reader fail: a 100 MB line, and random bytes with NULs and quotes.
TEST(Settings, HostileFiles) {
  {
    Settings s;
    // The 104857600 letters are read as 12801 full lines of 8191 and a rest of 4609, none of them
    // a known key. The value 321 is in range and not the default, so finding it proves that the
    // reader got past them.
    ReadFrom("huge-line", std::string(100u << 20, 'a') + "\nshotdetectioninterval=321\n", s);
    EXPECT_EQ(s.shotdetectioninterval, 321);
  }
  {
    // Each run draws new bytes; the seed is put in the trace because a failure can be repeated
    // only with the same one.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::string garbage(1u << 20, '\0');
    for (char& c : garbage) c = char(random() & 0xff);
    Settings s;
    // The line feed in front ends whatever line or open quote the random bytes leave behind, so
    // the good line starts fresh.
    ReadFrom("garbage", garbage + "\nshotdetectioninterval=321\n", s);
    EXPECT_EQ(s.shotdetectioninterval, 321);
    // The random bytes might set a path by chance, so no fixed value is expected here, only that
    // the two fields still agree.
    EXPECT_EQ(s.ffmpegSourcePlugin, s.avisynthPluginPath + "FFMpegSource.dll");
  }
}

}  // namespace
