#include "core/Settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "videolib/tzFile.h"

const char* const kDefaultPluginPath = "C:\\Program Files\\AviSynth 2.5\\plugins\\";

namespace {

constexpr const char* kPluginFileName = "FFMpegSource.dll";

enum class SettingKind {
  Int,            // decimal integer, accepted when low <= value <= high
  Double,         // decimal real, accepted when low < value < high
  OffOnlySwitch,  // 0 turns it off; nothing turns it back on
  OnOnlySwitch,   // non-zero turns it on; nothing turns it back off
  QuotedPath,     // a quoted directory, normalised by NormalizePluginPath
};

struct SettingKey {
  const char* name;
  SettingKind kind;
  int32_t Settings::*intField = nullptr;
  double Settings::*doubleField = nullptr;
  bool Settings::*switchField = nullptr;
  double low = 0.0;
  double high = 0.0;
};

// Keys are matched in this order, ignoring case; the first equal one applies.
const SettingKey kSettingKeys[] = {
    {.name = "logomaskerror", .kind = SettingKind::Int,
     .intField = &Settings::logomaskerror, .low = 0, .high = 32},
    {.name = "LogoMaskMatchingThreshold", .kind = SettingKind::Double,
     .doubleField = &Settings::LogoMaskMatchingThreshold, .low = 0.05, .high = 0.95},
    {.name = "shotdetectioninterval", .kind = SettingKind::Int,
     .intField = &Settings::shotdetectioninterval, .low = 100, .high = 500},
    {.name = "shotdetectionneedshots", .kind = SettingKind::Int,
     .intField = &Settings::shotdetectionneedshots, .low = 5, .high = 20},
    {.name = "analyzeshotfrequency", .kind = SettingKind::OffOnlySwitch,
     .switchField = &Settings::analyzeshotfrequency},
    {.name = "analyzeborders", .kind = SettingKind::OffOnlySwitch,
     .switchField = &Settings::analyzeborders},
    {.name = "analyzelogo", .kind = SettingKind::OffOnlySwitch,
     .switchField = &Settings::analyzelogo},
    {.name = "quaterframesd", .kind = SettingKind::OnOnlySwitch,
     .switchField = &Settings::quaterframesd},
    {.name = "debugoutput", .kind = SettingKind::OnOnlySwitch,
     .switchField = &Settings::debugoutput},
    {.name = "writeDebugScript", .kind = SettingKind::OnOnlySwitch,
     .switchField = &Settings::writeDebugScript},
    {.name = "extractCommercial", .kind = SettingKind::OnOnlySwitch,
     .switchField = &Settings::extractCommercial},
    {.name = "extractProgramme", .kind = SettingKind::OffOnlySwitch,
     .switchField = &Settings::extractProgramme},
    {.name = "forceLogoMatching", .kind = SettingKind::OnOnlySwitch,
     .switchField = &Settings::forceLogoMatching},
    {.name = "avisynthPluginPath", .kind = SettingKind::QuotedPath},
    {.name = "externalDecoder", .kind = SettingKind::OnOnlySwitch,
     .switchField = &Settings::externalDecoder},
    {.name = "writeEdl", .kind = SettingKind::OnOnlySwitch, .switchField = &Settings::writeEdl},
    {.name = "writeChapters", .kind = SettingKind::OnOnlySwitch,
     .switchField = &Settings::writeChapters},
    {.name = "writeFrameList", .kind = SettingKind::OnOnlySwitch,
     .switchField = &Settings::writeFrameList},
    {.name = "writeTimeline", .kind = SettingKind::OnOnlySwitch,
     .switchField = &Settings::writeTimeline},
    {.name = "threads", .kind = SettingKind::Int, .intField = &Settings::threads, .low = 0, .high = 256},
    {.name = "analyzeaudio", .kind = SettingKind::OffOnlySwitch, .switchField = &Settings::analyzeaudio},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// White space as the C library's isspace in the "C" locale, without the locale lookup.
bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

void SetPluginPath(Settings& settings, const char* value) {
  settings.avisynthPluginPath = NormalizePluginPath(value, settings);
  settings.ffmpegSourcePlugin = settings.avisynthPluginPath + kPluginFileName;
}

// Where a line came from, for the warnings about it. The warnings go to standard error and
// change nothing: every line still has the effect the file format gives it.
struct Warnings {
  int count = 0;     // given so far for this file
  std::string text;  // written to standard error at once when the file has been read
};
struct LineOrigin {
  const char* file;
  int line;            // physical line, from 1
  Warnings* warnings;  // null: none to give
};

constexpr int kMaxWarnings = 20;

void Warn(const LineOrigin& origin, const std::string& message) {
  if (!origin.warnings) return;
  const int shown = origin.warnings->count++;
  std::string& text = origin.warnings->text;
  if (shown > kMaxWarnings) return;
  if (shown == kMaxWarnings) {
    text += std::string("vantrel: ") + origin.file + ": further warnings not shown\n";
    return;
  }
  text += std::string("vantrel: ") + origin.file + " line " + std::to_string(origin.line) + ": " + message + "\n";
}

// At most 60 characters of a file's text for a message, with bytes outside printable
// ASCII shown as "?" so that a binary file cannot write control sequences to the terminal.
std::string Shown(std::string_view text) {
  std::string shown(text.substr(0, 60));
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return shown;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// True when the whole text is one decimal number of the kind: an optional sign and digits,
// and for reals a decimal point and an exponent.
bool IsWholeNumber(const char* text, bool real) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (IsDigit(*p)) ++p, ++digits;
  if (real && *p == '.') {
    ++p;
    while (IsDigit(*p)) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (real && (*p == 'e' || *p == 'E')) {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!IsDigit(*p)) return false;
    while (IsDigit(*p)) ++p;
  }
  return *p == '\0';
}

std::string OutOfRange(const SettingKey& key, double value) {
  const std::string range = key.kind == SettingKind::Double
                                ? "between " + Number(key.low) + " and " + Number(key.high)
                                : Number(key.low) + " to " + Number(key.high);
  return std::string(key.name) + ": " + Number(value) + " is out of range (accepted: " + range + "), ignored";
}

void ApplySetting(const SettingKey& key, const char* value, int quotes, Settings& settings,
                  const LineOrigin& origin) {
  // One warning a line: a value that is not a number is not also reported out of range.
  const bool isNumber = key.kind == SettingKind::QuotedPath || IsWholeNumber(value, key.kind == SettingKind::Double);
  const LineOrigin silent{origin.file, origin.line, nullptr};
  const LineOrigin& rangeOrigin = isNumber ? origin : silent;
  if (!isNumber) {
    const double read = key.kind == SettingKind::Double ? ParseSettingDouble(value) : double(ParseSettingInt(value));
    Warn(origin, std::string(key.name) + (*value ? ": \"" + Shown(value) + "\" is not a number" : ": no value") +
                     ", read as " + Number(read));
  }
  switch (key.kind) {
    case SettingKind::Int: {
      const int64_t number = ParseSettingInt(value);
      if (number >= key.low && number <= key.high) settings.*key.intField = int32_t(number);
      else Warn(rangeOrigin, OutOfRange(key, double(number)));
      break;
    }
    case SettingKind::Double: {
      const double number = ParseSettingDouble(value);
      if (number > key.low && number < key.high) settings.*key.doubleField = number;
      else Warn(rangeOrigin, OutOfRange(key, number));
      break;
    }
    case SettingKind::OffOnlySwitch:
      if (ParseSettingInt(value) == 0) settings.*key.switchField = false;
      break;
    case SettingKind::OnOnlySwitch:
      if (ParseSettingInt(value) != 0) settings.*key.switchField = true;
      break;
    case SettingKind::QuotedPath:
      if (quotes >= 2) SetPluginPath(settings, value);
      else Warn(origin, std::string(key.name) + ": the value must be in double quotes, line ignored");
      break;
  }
}

// `line` holds `length` stored characters followed by a terminating zero. Empty lines and
// lines starting with "#" or ";" are comments; any other line that names no setting is
// ignored with a warning.
void ApplyLine(const char* line, int length, int quotes, Settings& settings, const LineOrigin& origin) {
  const void* equals = std::memchr(line, '=', size_t(length));
  const char* split = equals ? static_cast<const char*>(equals) : line + length;
  const std::string_view key(line, size_t(split - line));
  const char* value = equals ? split + 1 : split;  // no "=": an empty value
  for (const SettingKey& entry : kSettingKeys) {
    if (EqualsIgnoringCase(key, entry.name)) {
      ApplySetting(entry, value, quotes, settings, origin);
      return;
    }
  }
  if (length == 0 || line[0] == '#' || line[0] == ';') return;
  Warn(origin, "unknown setting \"" + Shown(key) + "\", line ignored");
}

}  // namespace

Settings::Settings()
    : pathBuffer(new char[kPathBufferSize]()),
      ffmpegSourcePlugin(std::string(kDefaultPluginPath) + kPluginFileName),
      avisynthPluginPath(kDefaultPluginPath) {}

int64_t ParseSettingInt(const char* text) {
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // Accumulate towards the sign so that the int64 minimum is reachable, and saturate.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (; IsDigit(*p); ++p) {
    const int digit = *p - '0';
    if (negative) {
      value = value < (kMin + digit) / 10 ? kMin : value * 10 - digit;
    } else {
      value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
  }
  return value;
}

double ParseSettingDouble(const char* text) {
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  const char* mantissa = p;
  int64_t integerDigits = 0;
  int64_t fractionDigits = 0;
  while (IsDigit(*p)) ++p, ++integerDigits;
  if (*p == '.') {
    const char* q = p + 1;
    while (IsDigit(*q)) ++q, ++fractionDigits;
    if (integerDigits + fractionDigits > 0) p = q;
  }
  if (integerDigits + fractionDigits == 0) return 0.0;
  const char* end = p;
  int64_t exponent = 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (IsDigit(*q)) {
      exponent = ParseSettingInt(p + 1);
      while (IsDigit(*q)) ++q;
      end = q;
    }
  }
  double value = 0.0;
  const auto [rest, error] = std::from_chars(mantissa, end, value, std::chars_format::general);
  (void)rest;
  if (error == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal order of the first non-zero
    // digit; from_chars leaves the value untouched in this case.
    int64_t order = integerDigits;
    for (const char* d = mantissa; d != end && (*d == '0' || *d == '.'); ++d) {
      if (*d == '0') --order;
    }
    const int64_t kClamp = int64_t(1) << 40;
    exponent = exponent > kClamp ? kClamp : exponent < -kClamp ? -kClamp : exponent;
    value = order + exponent > 0 ? HUGE_VAL : 0.0;
  }
  return negative ? -value : value;
}

const char* NormalizePluginPath(const char* value, Settings& settings) {
  char* out = settings.pathBuffer.get();
  std::memset(out, 0, kPathBufferSize);
  const char* p = value;
  while (*p == '"') ++p;
  // Room is kept for the separator that may be appended and the terminating zero.
  constexpr int kMaxCopied = kPathBufferSize - 2;
  int length = 0;
  char separator = '/';  // used when the path contains none; see the header
  for (; *p != '\0' && *p != '"' && length < kMaxCopied; ++p) {
    out[length++] = *p;
    if (*p == '/' || *p == '\\') separator = *p;
  }
  if (length > 0 && out[length - 1] != '/' && out[length - 1] != '\\') out[length++] = separator;
  if (length < 5) {
    std::memset(out, 0, kPathBufferSize);
    std::strcpy(out, kDefaultPluginPath);
  }
  return out;
}

void ReadSettings(Settings& settings, const char* path) {
  std::string refused;
  tzFilePtr file = tzOpenPlainFile(path, refused);
  if (!refused.empty()) {
    std::fprintf(stderr, "%s is not read (%s); the default settings are used\n", path, refused.c_str());
    return;
  }
  if (!file) return;
  Warnings warnings;
  LineOrigin origin{path, 1, &warnings};
  int nextLine = 1;
  std::vector<char> line(kMaxSettingsLine + 1);
  bool endOfFile = false;
  while (!endOfFile) {
    int length = 0;
    int quotes = 0;  // quotes stored so far on this line
    // A line ends at a line feed, at the end of the file, or once kMaxSettingsLine
    // characters are stored; the rest of a longer physical line is then the next line.
    origin.line = nextLine;
    while (length < kMaxSettingsLine) {
      const int c = std::getc(file.get());
      if (c == EOF) {
        endOfFile = true;
        break;
      }
      if (c == '\n') {
        ++nextLine;
        break;
      }
      if (quotes == 2) continue;                   // everything after the second quote
      if (quotes != 1 && IsBlank(c)) continue;     // white space outside the first quotes
      line[size_t(length++)] = char(c);
      if (c == '"') ++quotes;
    }
    line[size_t(length)] = '\0';
    ApplyLine(line.data(), length, quotes, settings, origin);
  }
  if (!warnings.text.empty()) std::fputs(warnings.text.c_str(), stderr);
}
