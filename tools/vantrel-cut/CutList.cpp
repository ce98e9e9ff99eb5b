/*
 * Turns the text of a cut file into numeric ranges, stopping at the first line that does not
 * parse. Both readers take the same path: OpenText vets the file, getline feeds Trimmed, blank
 * lines still count towards the line number, and LineError words the refusal. Ranges are appended
 * as lines pass, so after a failure the output still holds those of earlier lines. NormalizeRanges
 * is a separate step that neither reader calls.
 */
#include "tools/vantrel-cut/CutList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tools/common/MessageText.h"

namespace {

bool OpenText(const std::string& path, std::ifstream& in, std::string* error) {
  // A pipe or a device would block the open or never end; /dev/null is an empty list.
  struct stat info = {}, null = {};
  // When stat fails, the refusal below is skipped, so that the open itself fails and errno gives
  // the reason.
  const bool found = stat(path.c_str(), &info) == 0;
  const bool empty = S_ISCHR(info.st_mode) && stat("/dev/null", &null) == 0 && info.st_rdev == null.st_rdev;
  if (found && !S_ISREG(info.st_mode) && !empty) {
    *error = "cannot read " + Quoted(path) + ": it is not a plain file";
    return false;
  }
  in.open(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string LineError(const std::string& path, int line, const std::string& what) {
  return Quoted(path) + ", line " + std::to_string(line) + ": " + what;
}

// Strips a carriage return (files written on Windows) and surrounding blanks.
std::string Trimmed(std::string line) {
  const char* blanks = " \t\r\n";
  const size_t begin = line.find_first_not_of(blanks);
  if (begin == std::string::npos) return "";
  return line.substr(begin, line.find_last_not_of(blanks) - begin + 1);
}

// A whole decimal integer that fits int32 (leading '-' allowed so that it can be reported).
bool ParseInt(const char*& p, int32_t* value) {
  char* end = nullptr;
  // strtoll does not clear errno on success, so an old ERANGE would reject a good number.
  errno = 0;
  const long long v = std::strtoll(p, &end, 10);
  if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = int32_t(v);
  p = end;
  return true;
}

}  // namespace

bool ReadResultFile(const std::string& path, FrameRanges* ranges, std::string* error) {
  std::ifstream in;
  if (!OpenText(path, in, error)) return false;
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line = Trimmed(raw);
    if (line.empty()) continue;
    const char* p = line.c_str();
    int32_t first = 0, last = 0;
    bool ok = ParseInt(p, &first);
    while (ok && *p == ' ') ++p;
    // At the end of the text this steps past the terminator, but ok is then false and p is not
    // read again. In '5--3' it takes the first '-'; ParseInt then reads -3, which the range test
    // refuses.
    ok = ok && *p++ == '-';
    while (ok && *p == ' ') ++p;
    ok = ok && ParseInt(p, &last) && *p == '\0';
    if (!ok) return *error = LineError(path, number, "expected 'first - last', found " + Quoted(line)), false;
    if (first < 0 || last < first) {
      return *error = LineError(path, number, Quoted(line) + " is no frame range (0 <= first <= last)"), false;
    }
    ranges->emplace_back(first, last);
  }
  if (in.bad()) return *error = "cannot read " + Quoted(path), false;
  return true;
}

bool ReadEdlFile(const std::string& path, TimeRanges* ranges, std::string* error) {
  std::ifstream in;
  if (!OpenText(path, in, error)) return false;
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line = Trimmed(raw);
    if (line.empty()) continue;
    const char* p = line.c_str();
    // Without a third number the action stays 3, so '10 20' is removed.
    double values[3] = {0, 0, 3};
    int count = 0;
    // A fourth number is counted but not stored, so that the count refuses the line.
    while (*p && count < 4) {
      char* end = nullptr;
      const double v = std::strtod(p, &end);
      // strtod also accepts 'inf' and 'nan'; p stays on such a word and the *p test below refuses
      // the line.
      if (end == p || !std::isfinite(v)) break;
      if (count < 3) values[count] = v;
      ++count;
      p = end;
      while (*p == ' ' || *p == '\t') ++p;
    }
    const double action = values[2];
    const bool knownAction = action == 0 || action == 1 || action == 2 || action == 3;
    if (*p != '\0' || count < 2 || count > 3 || !knownAction) {
      return *error = LineError(path, number, "expected 'start end action' in seconds, found " + Quoted(line)), false;
    }
    if (values[0] < 0 || values[1] < values[0]) {
      return *error = LineError(path, number, Quoted(line) + " is no time range (0 <= start <= end)"), false;
    }
    if (action == 0 || action == 3) ranges->emplace_back(values[0], values[1]);
  }
  if (in.bad()) return *error = "cannot read " + Quoted(path), false;
  return true;
}

FrameRanges NormalizeRanges(FrameRanges ranges) {
  std::sort(ranges.begin(), ranges.end());
  FrameRanges out;
  for (const auto& r : ranges) {
    // Ends are inclusive, so 0-9 and 10-19 touch (10 <= 9 + 1) and become 0-19. In 32 bits,
    // INT32_MAX + 1 would overflow.
    if (!out.empty() && int64_t(r.first) <= int64_t(out.back().second) + 1) {
      // A range inside the previous one, such as 10-20 after 0-100, must not shorten it.
      out.back().second = std::max(out.back().second, r.second);
    } else {
      out.push_back(r);
    }
  }
  return out;
}
