#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RecordingAnalyzer;

// The timeline picture: one PNG that shows, along the recording's time axis, what the
// analysis saw and what it decided, so a wrong break can be traced at a glance. Lanes from
// top to bottom: the shots (alternating shades, so every cut is an edge), the logo match of
// each shot's middle frame (bar height 0..1), the black frames, each shot as the classifier
// marked it (red commercial, green programme) and the breaks that were reported. A time
// axis with minute ticks runs below; the title names the recording, its length and breaks.

struct TimelineShot {
  int32_t position = 0;
  int32_t length = 0;
  bool commercial = false;
  double logoMatch = 0.0;
};

struct TimelineInput {
  std::string title;
  int32_t frameCount = 0;
  double framesPerSecond = 0.0;  // 0 when unknown: the axis then counts frames
  std::vector<TimelineShot> shots;
  std::vector<int32_t> blackFrames;
  std::vector<std::pair<int32_t, int32_t>> breaks;  // first and last frame, inclusive
  bool logoMeasured = false;  // false: the logo lane says so instead of showing bars
};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows from the top
};

// The input for a finished run; `title` is usually the recording's file name.
TimelineInput TimelineOf(RecordingAnalyzer& analyzer, const std::string& title);

// The picture, 1600 pixels wide; the same input always gives the same pixels. Text needs
// the caption font; without it the lanes are drawn unlabelled.
RgbImage RenderTimeline(const TimelineInput& input);

// The image as a PNG file's bytes (through libavcodec's PNG encoder).
bool EncodePng(const RgbImage& image, std::string* png, std::string* error);

// Renders and writes the timeline to `path` atomically. On failure prints one line naming
// the file and the reason on standard error and returns false.
[[nodiscard]] bool WriteTimeline(RecordingAnalyzer& analyzer, const std::string& path, const std::string& title);
