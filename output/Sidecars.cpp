#include "output/Sidecars.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"

namespace {

// value * multiplier / divisor rounded half up, for non-negative values and positive divisors.
// The exact integer product is used whenever it fits, so that a frame boundary lands on the
// same unit in every file.
int64_t ScaledRound(int64_t value, int64_t multiplier, int64_t divisor) {
  int64_t product = 0;
  if (__builtin_mul_overflow(value, multiplier, &product)) {
    return std::llround(double(value) * double(multiplier) / double(divisor));
  }
  return product / divisor + ((product % divisor) * 2 >= divisor ? 1 : 0);
}

// The start of frame `frame` in units of 1 / unitsPerSecond seconds.
int64_t FrameTime(int64_t frame, SidecarClock clock, int64_t unitsPerSecond) {
  return ScaledRound(frame, int64_t(clock.scale) * unitsPerSecond, clock.rate);
}

// "seconds.hundredths" of a frame boundary.
void AppendSeconds(std::string& out, int64_t frame, SidecarClock clock) {
  const int64_t hundredths = FrameTime(frame, clock, 100);
  AppendFormat(out, "%" PRId64 ".%02" PRId64, hundredths / 100, hundredths % 100);
}

struct Chapter {
  int64_t begin;  // first frame
  int64_t end;    // one past the last frame
  const char* title;
};

// Programme parts and breaks covering the whole recording in order, empty parts left out.
std::vector<Chapter> Chapters(const FrameIntervals& intervals, int32_t frameCount) {
  std::vector<Chapter> chapters;
  int64_t position = 0;
  for (const auto& [first, last] : intervals) {
    const int64_t begin = std::max<int64_t>(first, position);
    const int64_t end = int64_t(last) + 1;
    if (end <= begin) continue;
    if (begin > position) chapters.push_back({position, begin, "Programme"});
    chapters.push_back({begin, end, "Commercial"});
    position = end;
  }
  if (frameCount > position) chapters.push_back({position, frameCount, "Programme"});
  return chapters;
}

struct SidecarKind {
  bool Settings::*enabled;
  const char* extension;
  std::string (*format)(const FrameIntervals&, int32_t frameCount, SidecarClock clock);
};

const SidecarKind kSidecars[] = {
    {&Settings::writeEdl, ".edl",
     [](const FrameIntervals& i, int32_t, SidecarClock c) { return FormatEdl(i, c); }},
    {&Settings::writeChapters, ".ffmeta", FormatChapters},
    {&Settings::writeFrameList, ".txt", FormatFrameList},
};

// True when `a` and `b` name the same file, whether or not it exists yet.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  const std::filesystem::path x = std::filesystem::weakly_canonical(a, ec1);
  const std::filesystem::path y = std::filesystem::weakly_canonical(b, ec2);
  return ec1 || ec2 ? a == b : x == y;
}

// The file that writing `path` would wrongly replace, or "" when there is none: an input
// named "result.ts" must not lose its result.txt to the frame list, nor an input be replaced
// by its own sidecar.
std::string ProtectedFile(const std::string& path, const std::string& inputPath,
                          const std::string& inputDirectory) {
  for (const std::string& kept : {inputPath, inputDirectory + "result.txt"}) {
    if (SameFile(path, kept)) return kept;
  }
  return "";
}

}  // namespace

// The end of a break is the end of its last frame, (last + 1) / fps, so that a player skipping
// from start to end does not show the last commercial frame.
std::string FormatEdl(const FrameIntervals& intervals, SidecarClock clock) {
  std::string out;
  for (const auto& [first, last] : intervals) {
    AppendSeconds(out, first, clock);
    out += '\t';
    AppendSeconds(out, int64_t(last) + 1, clock);
    out += "\t3\n";
  }
  return out;
}

std::string FormatChapters(const FrameIntervals& intervals, int32_t frameCount, SidecarClock clock) {
  std::string out = ";FFMETADATA1\n";
  for (const Chapter& chapter : Chapters(intervals, frameCount)) {
    AppendFormat(out, "[CHAPTER]\nTIMEBASE=1/1000\nSTART=%" PRId64 "\nEND=%" PRId64 "\ntitle=%s\n",
               FrameTime(chapter.begin, clock, 1000), FrameTime(chapter.end, clock, 1000), chapter.title);
  }
  return out;
}

// The DVR tools that read this list count frames from 1, as Comskip does, so our 0-based
// frame k is written as k + 1 (result.txt keeps counting from 0). The header gives the frame
// count and 100 times the frame rate, rounded.
std::string FormatFrameList(const FrameIntervals& intervals, int32_t frameCount, SidecarClock clock) {
  std::string out;
  const int64_t centiRate = ScaledRound(clock.rate, 100, clock.scale);
  AppendFormat(out, "FILE PROCESSING COMPLETE %6d FRAMES AT %5" PRId64 "\n", frameCount, centiRate);
  out += "-------------------\n";
  for (const auto& [first, last] : intervals) {
    AppendFormat(out, "%" PRId64 "\t%" PRId64 "\n", int64_t(first) + 1, int64_t(last) + 1);
  }
  return out;
}

std::string SidecarPath(const std::string& inputPath, const char* extension) {
  // Beside the recording, under its result name: "show.ts" and "show.mkv" in one folder get
  // "show.ts.edl" and "show.mkv.edl" rather than one "show.edl" for both.
  return std::filesystem::path(inputPath).replace_filename(ResultName(inputPath) + extension).string();
}

std::vector<std::string> SidecarPaths(const RecordingAnalyzer& analyzer, const std::string& inputPath) {
  std::vector<std::string> paths;
  for (const SidecarKind& kind : kSidecars)
    if (analyzer.settings.*kind.enabled) paths.push_back(SidecarPath(inputPath, kind.extension));
  return paths;
}

bool WriteSidecars(RecordingAnalyzer& analyzer, const std::string& inputPath) {
  const SidecarClock clock{analyzer.clock.rate, analyzer.clock.scale};
  // The recording is as long as the source says, and at least as long as its intervals.
  int32_t frameCount = std::max(analyzer.frameCount, 0);
  if (!analyzer.commercialIntervals.empty()) {
    frameCount = std::max(frameCount, analyzer.commercialIntervals.back().second + 1);
  }
  bool allWritten = true;
  for (const SidecarKind& kind : kSidecars) {
    if (!(analyzer.settings.*kind.enabled)) continue;
    const std::string path = SidecarPath(inputPath, kind.extension);
    const std::string replaced = ProtectedFile(path, inputPath, analyzer.inputDirectory);
    if (!replaced.empty()) {
      // Nothing is removed here: the file in the way is the input or this run's result.
      std::fprintf(stderr, "Error when writing file \"%s\": it would replace \"%s\"\n", PathForMessage(path).c_str(),
                   PathForMessage(replaced).c_str());
      allWritten = false;
      continue;
    }
    bool written = false;
    if (clock.rate <= 0 || clock.scale <= 0) {
      std::fprintf(stderr, "Error when writing file \"%s\": the frame rate of the input is unknown\n",
                   PathForMessage(path).c_str());
    } else {
      written = WriteFileAtomically(path, kind.format(analyzer.commercialIntervals, frameCount, clock));
    }
    if (!written) {
      RemoveStaleResult(path);
      allWritten = false;
    }
  }
  return allWritten;
}
