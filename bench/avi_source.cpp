// Frames per second of the AVI source: 720x576 recordings made by the ffmpeg tool at start,
// read in sequence and by random access through both parsers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "videolib/tzAviSource.h"

namespace {

// The clip is encoded only when it is missing from the temporary folder, so later runs reuse it.
// An empty path means that the ffmpeg command failed.
std::filesystem::path Recording(const std::string& name, const std::string& options) {
  auto dir = std::filesystem::temp_directory_path() / "vantrel-bench-avi";
  std::filesystem::create_directories(dir);
  auto file = dir / (name + ".avi");
  if (!std::filesystem::exists(file)) {
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 500 " +
                          options + " '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
  }
  return file;
}

const char* const kOptions[] = {
    "-c:v mjpeg -q:v 4",
    "-c:v mpeg4 -bf 2 -g 50 -q:v 4",
    "-c:v libx264 -preset veryfast -bf 3 -g 50 -pix_fmt yuv420p",
    "-c:v rawvideo -pix_fmt yuyv422",
};
// Parallel to kOptions: entry i names the file and the label of the recording made with options i,
// so both arrays must keep the same order and length.
const char* const kNames[] = {"mjpeg", "mpeg4_bframes", "h264_bframes", "raw_yuy2"};

// Argument 0 picks the recording and argument 1 the parser. On failure SkipWithError marks the
// state, and the caller's timing loop then runs no iterations.
void Open(benchmark::State& state, tzAviSource& source) {
  auto file = Recording(kNames[state.range(0)], kOptions[state.range(0)]);
  if (file.empty() || source.Open(file.c_str(), true, state.range(1) != 0) != 0) state.SkipWithError("no recording");
  state.SetLabel(std::string(kNames[state.range(0)]) + (state.range(1) ? " layer" : " own parser"));
}

void BM_Sequential(benchmark::State& state) {
  tzAviSource source;
  Open(state, source);
  std::vector<unsigned char> frame(size_t(source.GetFrameBytes()));
  int n = 0;
  for (auto _ : state) {
    if (source.ReadFrame(frame.data(), n) != 0) state.SkipWithError("read failed");
    // Wraps to the start after the last frame: with 500 frames, 499 is followed by 0, so one read
    // per pass is a jump back.
    n = (n + 1) % source.GetFrameCount();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RandomAccess(benchmark::State& state) {
  tzAviSource source;
  Open(state, source);
  std::vector<unsigned char> frame(size_t(source.GetFrameBytes()));
  // The fixed seed gives both parsers the same order of frames for a recording, which keeps their
  // times comparable.
  std::mt19937 random(1);
  for (auto _ : state) {
    int n = int(random() % unsigned(source.GetFrameCount()));
    if (source.ReadFrame(frame.data(), n) != 0) state.SkipWithError("read failed");
  }
  // One item is one frame, so the reported items per second are frames per second.
  state.SetItemsProcessed(state.iterations());
}

// Four recordings times two parsers make eight cases. The first list holds indexes into kOptions
// and kNames and has to follow their length.
BENCHMARK(BM_Sequential)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomAccess)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
