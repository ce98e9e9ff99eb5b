// Cost of measuring a recording's audio levels, alone: the index is built (or loaded) first.
//   bench_audio_levels [benchmark flags] FILE [--parts=N] [--index=SAVED] [--once] [--plain] [--hurry=MS] [--dump=OUT]
// --parts: readers side by side (0: as the program picks); --index: an index file to load, or
// to write when it does not exist yet, so that repeated runs skip the scan; --once: one
// measurement without the benchmark loop (for callgrind or perf stat; with --parts=-1 none, to
// count what loading the index alone costs); --dump: the loudness and silence flags as text,
// one frame a line, with the loudness's bits in hex, for comparing two builds; --plain: the
// transport stream's readers see every packet (no PID filter); --hurry: one reader, told after
// MS milliseconds to hand the rest to readers side by side, as the program does when its
// decision waits for the audio (with --once or --dump).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/AudioLevels.h"
#include "platform/MediaIndex.h"
#include "platform/MediaSource.h"

namespace {

std::string file, indexFile, dumpFile;
int parts = 0;
bool plain = false;
int hurryAfterMs = -1;
MediaIndexPtr recordingIndex;

void BM_AudioLevels(benchmark::State& state) {
  for (auto _ : state) {
    AudioLevels levels;
    std::string why;
    const AudioOutcome outcome = MeasureAudioLevels(file, *recordingIndex, &levels, &why, parts, {}, !plain);
    if (outcome != AudioOutcome::Measured) {
      state.SkipWithError(why.c_str());
      return;
    }
    benchmark::DoNotOptimize(levels.loudness.data());
  }
  state.counters["frames"] = recordingIndex->FrameCount();
}

bool Dump(const AudioLevels& levels) {
  FILE* out = std::fopen(dumpFile.c_str(), "w");
  if (!out) return false;
  for (size_t n = 0; n < levels.loudness.size(); ++n) {
    uint32_t bits;
    std::memcpy(&bits, &levels.loudness[n], sizeof bits);
    std::fprintf(out, "%zu %08" PRIx32 " %.4f %d\n", n, bits, double(levels.loudness[n]), int(levels.silent[n]));
  }
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--parts=", 0) == 0) parts = std::stoi(a.substr(8));
    else if (a.rfind("--index=", 0) == 0) indexFile = a.substr(8);
    else if (a.rfind("--dump=", 0) == 0) dumpFile = a.substr(7);
    else if (a == "--once") once = true;
    else if (a == "--plain") plain = true;
    else if (a.rfind("--hurry=", 0) == 0) hurryAfterMs = std::stoi(a.substr(8));
    else file = a;
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: %s [benchmark flags] FILE [--parts=N] [--index=SAVED] [--once] [--plain] [--dump=OUT]\n", argv[0]);
    return 2;
  }
  if (!indexFile.empty()) recordingIndex = LoadMediaIndex(indexFile, file);
  if (!recordingIndex) {
    MediaSourceOptions options;
    options.useIndexCache = false;
    options.showProgress = false;
    std::string error;
    recordingIndex = LoadOrBuildMediaIndex(file, options, &error);
    if (!recordingIndex) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    if (!indexFile.empty()) SaveMediaIndex(*recordingIndex, indexFile);
  }
  if (once || !dumpFile.empty()) {
    if (parts < 0) return 0;
    AudioLevels levels;
    std::string why;
    std::atomic<int> hurry{0};
    std::thread hurrying;
    if (hurryAfterMs >= 0) hurrying = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(hurryAfterMs));
      hurry = 8;
    });
    const AudioOutcome outcome =
        MeasureAudioLevels(file, *recordingIndex, &levels, &why, parts, {}, !plain, hurryAfterMs >= 0 ? &hurry : nullptr);
    if (hurrying.joinable()) hurrying.join();
    if (outcome != AudioOutcome::Measured) {
      std::fprintf(stderr, "audio: %s\n", why.c_str());
      return 1;
    }
    if (!dumpFile.empty() && !Dump(levels)) {
      std::fprintf(stderr, "cannot write %s\n", dumpFile.c_str());
      return 1;
    }
    return 0;
  }
  benchmark::RegisterBenchmark("AudioLevels", BM_AudioLevels)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
