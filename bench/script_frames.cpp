// Cost of serving one frame of the scripts the program writes: a trimmed and joined
// recording, with and without captions, as the AVI file layer reads it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/Script.h"

namespace {

void ServeFrames(benchmark::State& state, const std::string& script) {
  ScriptEngine engine;
  std::string error;
  ClipPtr clip = engine.EvaluateText(script, "bench.avs", &error);
  if (!clip) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<uint8_t> frame(ClipFrameSize(clip->Info()));
  int n = 0;
  for (auto _ : state) {
    clip->GetFrame(n, frame.data());
    benchmark::DoNotOptimize(frame.data());
    n = (n + 1) % clip->Info().frameCount;
  }
}

const char* kSource = "zelo_source = BlankClip(length=3000, width=720, height=576, color=$404040)\n";

void BM_TrimmedAndJoined(benchmark::State& state) {
  ServeFrames(state, std::string(kSource) +
                         "BlankClip(zelo_source, 0) + zelo_source.Trim(1,99) + zelo_source.Trim(800,1999) + "
                         "zelo_source.Trim(2500,0)");
}
void BM_Captioned(benchmark::State& state) {
  ServeFrames(state, std::string(kSource) +
                         "BlankClip(zelo_source, 0) + Subtitle(zelo_source.Trim(0,99), \"Programme\") + "
                         "Subtitle(zelo_source.Trim(100,0), \"Commercial\")");
}
BENCHMARK(BM_TrimmedAndJoined);
BENCHMARK(BM_Captioned);

}  // namespace

BENCHMARK_MAIN();
