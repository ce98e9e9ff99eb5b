#pragma once
#include <cmath>
#include <limits>
#include <string>

// Writes `text` to `path` through a temporary file in the same folder that is renamed into
// place, so a reader never sees a half-written file and a failed write leaves the old file
// as it was. On failure prints one line naming the file and the reason and returns false.
bool WriteFileAtomically(const std::string& path, const std::string& text);

// Appends printf-style text to `out`.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A value for the debug outputs' "%f": any NaN becomes the positive one, which prints as
// "nan" (a negative NaN, as 0.0 / 0.0 gives on x86, would print as "-nan").
inline double DebugValue(double value) {
  return std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value;
}

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Creates (or truncates) a debug text file; null when it cannot be created.
inline FilePtr CreateTextFile(const char* path) { return FilePtr(std::fopen(path, "w")); }
