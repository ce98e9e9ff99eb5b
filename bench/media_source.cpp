// Cost of the media source: indexing a recording against decoding it in full, opening a further
// clip with the index at hand, and reading frames by random access (ascending with gaps, and in
// any order) at 1 and 15 decoder threads.
// Recordings are made on first use in $VANTREL_BENCH_MEDIA (default ./bench-media):
// 120 s of MPEG-2 576i (GOP 12) and 30 s of H.264 1080p (open GOP, B-frames), both in MPEG-TS.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/MediaIndex.h"
#include "platform/MediaSource.h"

namespace fs = std::filesystem;

namespace {

struct Recording {
  const char* name;
  const char* ffmpegArgs;
};
const Recording kRecordings[] = {
    {"mpeg2_576i.ts",
     "-f lavfi -i testsrc2=size=720x576:rate=25 -t 120 -c:v mpeg2video -g 12 -bf 2 -b:v 5M -flags +ilme+ildct"},
    {"h264_1080p.ts",
     "-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 30 -c:v libx264 -preset veryfast -bf 3 -g 50 "
     "-x264-params open-gop=1 -pix_fmt yuv420p"},
};

std::string RecordingPath(int which) {
  const char* env = std::getenv("VANTREL_BENCH_MEDIA");
  fs::path dir = env && *env ? env : "bench-media";
  fs::create_directories(dir);
  fs::path file = dir / kRecordings[which].name;
  if (!fs::exists(file)) {
    std::string cmd = std::string("ffmpeg -v error -nostdin -y ") + kRecordings[which].ffmpegArgs + " -f mpegts '" +
                      file.string() + ".part' && mv '" + file.string() + ".part' '" + file.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
  }
  return file.string();
}

MediaSourceOptions Options(int threads, MediaIndexPtr index = nullptr) {
  MediaSourceOptions o;
  o.decoderThreads = threads;
  o.useIndexCache = false;
  o.showProgress = false;
  o.index = std::move(index);
  return o;
}

MediaIndexPtr IndexOf(int which) {
  static MediaIndexPtr cache[2];
  if (!cache[which]) {
    std::string error;
    cache[which] = LoadOrBuildMediaIndex(RecordingPath(which), Options(1), &error);
  }
  return cache[which];
}

void BM_Index(benchmark::State& state) {
  const std::string path = RecordingPath(int(state.range(0)));
  int frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string error;
    MediaIndexPtr index = LoadOrBuildMediaIndex(path, Options(1), &error);
    if (!index) {
      state.SkipWithError(error.c_str());
      return;
    }
    frames = index->FrameCount();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["frames"] = frames;
  state.counters["us/frame"] = seconds * 1e6 / double(frames) / double(state.iterations());
}

// Reads the frames of `order` from a fresh clip; reports milliseconds per frame.
void ReadFrames(benchmark::State& state, int which, int threads, const std::vector<int>& order) {
  MediaIndexPtr index = IndexOf(which);
  if (!index) {
    state.SkipWithError("no recording");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    std::string error;
    ClipPtr clip = OpenMediaClip(RecordingPath(which), Options(threads, index), &error);
    std::vector<uint8_t> frame(ClipFrameSize(clip->Info()));
    auto start = std::chrono::steady_clock::now();
    for (int n : order) clip->GetFrame(n, frame.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["frames"] = double(order.size());
  state.counters["ms/frame"] = seconds * 1e3 / double(order.size()) / double(state.iterations());
}

void BM_Sequential(benchmark::State& state) {
  const int which = int(state.range(0));
  MediaIndexPtr index = IndexOf(which);
  std::vector<int> order(size_t(index ? index->FrameCount() : 0));
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  ReadFrames(state, which, int(state.range(1)), order);
}

// About 390 frames ascending: every k-th frame.
void BM_Ascending(benchmark::State& state) {
  const int which = int(state.range(0));
  MediaIndexPtr index = IndexOf(which);
  const int n = index ? index->FrameCount() : 0;
  std::vector<int> order;
  for (int i = 0; i < n; i += std::max(1, n / 390)) order.push_back(i);
  ReadFrames(state, which, int(state.range(1)), order);
}

// About 190 frames in random order (fixed seed).
void BM_AnyOrder(benchmark::State& state) {
  const int which = int(state.range(0));
  MediaIndexPtr index = IndexOf(which);
  const int n = index ? index->FrameCount() : 1;
  std::mt19937 random(4711);
  std::vector<int> order;
  for (int i = 0; i < 190; ++i) order.push_back(int(random() % unsigned(n)));
  ReadFrames(state, which, int(state.range(1)), order);
}

// Opening one more clip of a file whose index is at hand (what parallel readers pay).
void BM_OpenWithIndex(benchmark::State& state) {
  const int which = int(state.range(0));
  MediaIndexPtr index = IndexOf(which);
  if (!index) {
    state.SkipWithError("no recording");
    return;
  }
  for (auto _ : state) {
    std::string error;
    ClipPtr clip = OpenMediaClip(RecordingPath(which), Options(1, index), &error);
    benchmark::DoNotOptimize(clip.get());
  }
}

BENCHMARK(BM_OpenWithIndex)->ArgName("rec")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Index)->ArgName("rec")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sequential)->ArgNames({"rec", "threads"})->ArgsProduct({{0, 1}, {1, 15}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ascending)->ArgNames({"rec", "threads"})->ArgsProduct({{0, 1}, {1, 15}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AnyOrder)->ArgNames({"rec", "threads"})->ArgsProduct({{0, 1}, {1, 15}})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
