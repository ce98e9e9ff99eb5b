#include "core/ShotClassifier.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "videolib/tzFile.h"

namespace {

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr const char* kFeatureWhat = "a feature number 1..40";
static_assert(kFeatureCount == 40, "the message names the highest feature number");

// Longest number text kept; anything longer is no number a .clf file holds.
constexpr size_t kMaxWord = 256;

// Splits a .clf file into whitespace-separated words and remembers where each starts, so
// that a fault can be reported as "number 7 (line 3, column 5)". Only the current word is
// held, so a file of any size is read in constant memory.
class WordReader {
 public:
  explicit WordReader(std::FILE* file) : file(file) {}

  // Reads the next word; false at the end of the file or on a read error (see readError).
  bool Next() {
    int c = Get();
    while (c != EOF && IsSpace(c)) c = Get();
    ++index;
    startLine = line;
    startColumn = column - (c == EOF ? 0 : 1);
    word.clear();
    tooLong = false;
    if (c == EOF) return false;
    while (c != EOF && !IsSpace(c)) {
      if (word.size() < kMaxWord) {
        word.push_back(char(c));
      } else {
        tooLong = true;
        break;
      }
      c = Get();
    }
    return true;
  }

  std::string word;
  bool tooLong = false;
  bool readError = false;
  int readErrno = 0;
  int64_t index = 0;  // 1-based number of the current word
  int64_t startLine = 1;
  int64_t startColumn = 1;

 private:
  int Get() {
    const int c = std::getc(file);
    if (c == EOF) {
      if (std::ferror(file) && !readError) {
        readError = true;
        readErrno = errno;
      }
      return EOF;
    }
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    return c;
  }

  std::FILE* file;
  int64_t line = 1;
  int64_t column = 1;  // column of the next character
};

// A word fit for a one-line message: printable ASCII kept, other bytes as \xNN, long words cut.
std::string Printable(const std::string& word, bool tooLong) {
  constexpr size_t kShown = 40;
  std::string out;
  for (size_t i = 0; i < word.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(char(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  if (tooLong || word.size() > kShown) out += "...";
  return out;
}

// Reads the numbers of one .clf file in order and stops at the first that is not what the
// format expects, keeping a message that names the file and the position of that number.
class ClfParser {
 public:
  ClfParser(std::FILE* file, std::string name) : reader(file), name(std::move(name)) {}

  // The whole file, or nullopt with `error` set.
  std::optional<std::vector<WeakClassifier>> Parse() {
    // Nothing is reserved from the counts: a huge count in a short file fails at the first
    // missing number without having allocated for it.
    std::vector<WeakClassifier> voters;
    const std::optional<int32_t> count = Count("a count of weak classifiers (0..2147483647)");
    if (!count) return std::nullopt;
    for (int32_t k = 0; k < *count; ++k) {
      std::optional<WeakClassifier> weak = Voter();
      if (!weak) return std::nullopt;
      voters.push_back(std::move(*weak));
    }
    if (reader.Next() || reader.readError) {
      const std::string what = "end of file after " + std::to_string(*count) + " weak classifiers";
      return Fail(what.c_str());
    }
    return voters;
  }

  std::string error;

 private:
  // A whole number 0..2147483647, written without fraction or exponent.
  std::optional<int32_t> Count(const char* what) {
    if (!reader.Next()) return Fail(what);
    const std::string& w = reader.word;
    size_t digitsStart = (w[0] == '+' || w[0] == '-') ? 1 : 0;
    if (reader.tooLong || digitsStart == w.size()) return Fail(what);
    int64_t value = 0;
    for (size_t i = digitsStart; i < w.size(); ++i) {
      if (w[i] < '0' || w[i] > '9') return Fail(what);
      value = value * 10 + (w[i] - '0');
      if (value > std::numeric_limits<int32_t>::max()) return Fail(what);
    }
    if (w[0] == '-' && value != 0) return Fail(what);
    return int32_t(value);
  }

  // A real number read with single precision.
  std::optional<float> Real(const char* what) {
    if (!reader.Next()) return Fail(what);
    const std::string& w = reader.word;
    // from_chars takes no plus sign; one is accepted in front of a digit or full stop.
    const char* begin = w.data();
    const char* end = w.data() + w.size();
    if (*begin == '+' && begin + 1 < end && begin[1] != '-' && begin[1] != '+') ++begin;
    float value = 0.0f;
    const auto [rest, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (reader.tooLong || error == std::errc::invalid_argument || rest != end) return Fail(what);
    if (error == std::errc::result_out_of_range) return Fail(what, " (beyond single precision)");
    if (!std::isfinite(value)) return Fail(what);
    return value;
  }

  // A real number read with single precision and rounded as floor(x + 0.5), within low..high.
  std::optional<int> Rounded(const char* what, double low, double high, const char* note) {
    const std::optional<float> value = Real(what);
    if (!value) return std::nullopt;
    const double rounded = std::floor(double(*value) + 0.5);
    if (rounded < low || rounded > high) return Fail(what, note);
    return int(rounded);
  }

  std::optional<WeakClassifier> Voter() {
    WeakClassifier weak;
    const std::optional<float> weight = Real("a weight");
    if (!weight) return std::nullopt;
    weak.weight = *weight;
    const std::optional<int32_t> tests = Count("a count of tests (0..2147483647)");
    if (!tests) return std::nullopt;
    for (int32_t m = 0; m < *tests; ++m) {
      ThresholdTest test;
      const std::optional<int> feature = Rounded(kFeatureWhat, 1, kFeatureCount, "");
      if (!feature) return std::nullopt;
      const std::optional<float> threshold = Real("a threshold");
      if (!threshold) return std::nullopt;
      const std::optional<int> polarity = Rounded("a polarity", std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max(),
                                                  " (beyond the integer range)");
      if (!polarity) return std::nullopt;
      test.feature = *feature;
      test.threshold = *threshold;
      test.polarity = *polarity;
      weak.tests.push_back(test);
    }
    return weak;
  }

  // Records the fault at the current word.
  std::nullopt_t Fail(const char* what, const char* note = "") {
    if (reader.readError) {
      error = name + ": cannot read: " + std::strerror(reader.readErrno);
      return std::nullopt;
    }
    const bool atEnd = reader.word.empty();
    error = name + ": number " + std::to_string(reader.index) + " (line " +
            std::to_string(reader.startLine) + ", column " + std::to_string(reader.startColumn) +
            "): expected " + what + ", found " +
            (atEnd ? std::string("end of file") : Printable(reader.word, reader.tooLong)) + note;
    return std::nullopt;
  }

  WordReader reader;
  std::string name;
};

// The name used in messages: the path as given, without a leading "./".
std::string DisplayName(const char* path) {
  std::string name = path;
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  return name;
}

}  // namespace

bool ShotClassifier::Load(const char* path) {
  const std::string name = DisplayName(path);
  std::string refused;
  tzFilePtr file = tzOpenPlainFile(path, refused);
  if (!file) {
    lastError = name + ": cannot open: " + (refused.empty() ? std::strerror(errno) : refused);
    return false;
  }
  // Voters replace the current ones only when the whole file is good.
  ClfParser parser(file.get(), name);
  std::optional<std::vector<WeakClassifier>> voters = parser.Parse();
  if (!voters) {
    lastError = parser.error;
    return false;
  }
  weakClassifiers = std::move(*voters);
  lastError.clear();
  return true;
}

int ShotClassifier::EvaluateWeak(const WeakClassifier& weak, const double* features) {
  for (const ThresholdTest& test : weak.tests) {
    const double a = test.polarity * test.threshold;
    const double b = test.polarity * features[test.feature - 1];
    if (!(a < b)) return -1;  // also when either side is NaN
  }
  return +1;
}

bool ShotClassifier::Evaluate(const double* features) const {
  double sum = 0.0;
  for (const WeakClassifier& weak : weakClassifiers) sum += EvaluateWeak(weak, features) * weak.weight;
  return sum > 0.0;
}
