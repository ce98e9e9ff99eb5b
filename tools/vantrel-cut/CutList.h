#pragma once
// The breaks to remove from a recording, read from the detector's result file or from an
// edit decision list.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Frame ranges, 0-based, both ends inclusive, as in result.txt.
using FrameRanges = std::vector<std::pair<int32_t, int32_t>>;
// Time ranges in seconds from the recording's first frame: [start, end).
using TimeRanges = std::vector<std::pair<double, double>>;

// Reads "first - last" lines (blank lines allowed). False with a one-line reason naming the
// file and line when the file cannot be read or a line is no frame range.
bool ReadResultFile(const std::string& path, FrameRanges* ranges, std::string* error);

// Reads an edit decision list: "start end [action]" lines in seconds. Actions 0 (cut) and 3
// (commercial break) are removed; 1 (mute) and 2 (scene marker) are kept in the programme.
bool ReadEdlFile(const std::string& path, TimeRanges* ranges, std::string* error);

// Sorts the ranges and joins those that overlap or touch.
FrameRanges NormalizeRanges(FrameRanges ranges);
