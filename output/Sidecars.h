#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RecordingAnalyzer;

// Marker files for players and editors, written next to the input with its extension
// replaced, each when its setting is on:
//   `writeEdl`       "<name>.edl"    one "start<TAB>end<TAB>3" line per commercial interval,
//                                    in seconds with two decimals (3 marks a commercial break)
//   `writeChapters`  "<name>.ffmeta" FFmpeg metadata with one chapter per programme part and
//                                    break, for `ffmpeg -i x.ts -i x.ffmeta -map_metadata 1`
//   `writeFrameList` "<name>.txt"    a frame list in the layout of Comskip's .txt output,
//                                    with its 1-based frame numbers (first + 1, last + 1)
// Times come from frame numbers and the source's exact rate / scale; without a known frame
// rate the files are not written and a line says so. Each file is written whole to a
// temporary file in the same folder and then renamed, so a reader never sees half a file.
// A file that is not written is reported, and an older one of that name removed
// (RemoveStaleResult). False when any selected file was not written.
[[nodiscard]] bool WriteSidecars(RecordingAnalyzer& analyzer, const std::string& inputPath);

// The paths WriteSidecars writes for `inputPath` with the analyzer's settings.
std::vector<std::string> SidecarPaths(const RecordingAnalyzer& analyzer, const std::string& inputPath);

using FrameIntervals = std::vector<std::pair<int32_t, int32_t>>;  // first, last (inclusive)

// Frame rate of a sidecar: rate / scale frames per second; valid when both are positive.
struct SidecarClock {
  int32_t rate = 0;
  int32_t scale = 1;
};

// The file texts, for a recording of `frameCount` frames.
std::string FormatEdl(const FrameIntervals& intervals, SidecarClock clock);
std::string FormatChapters(const FrameIntervals& intervals, int32_t frameCount, SidecarClock clock);
std::string FormatFrameList(const FrameIntervals& intervals, int32_t frameCount, SidecarClock clock);

// `inputPath` with its extension (if any) replaced by `extension` (".edl").
std::string SidecarPath(const std::string& inputPath, const char* extension);
