// Time of every analysis stage after the shot pass on a synthetic 1080p recording of 1,000
// shots, beside the shot pass itself on the same source. The source serves frames from
// memory, so the figures are the stages' own cost without decoding.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "decision/BorderClasses.h"
#include "decision/Borders.h"
#include "decision/CommercialIntervals.h"
#include "decision/ShotFrequency.h"
#include "decision/Thresholds.h"
#include "logo/LogoDecision.h"
#include "logo/LogoMask.h"
#include "logo/LogoMatch.h"
#include "logo/ShotClassification.h"
#include "mediatypes/tzColorType.h"
#include "output/ResultFile.h"
#include "shots/ShotPass.h"

namespace {

// Both dimensions are even, so the chroma planes of YV12 at half width and half height come out
// without a remainder.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kShots = 1000, kShotLength = 25;
// With 1,000 shots of 25 frames this gives 25,000 frames; shot s covers frames 25 * s to 25 * s +
// 24.
constexpr int kFrames = kShots * kShotLength;
constexpr int kLooks = 8;  // distinct pictures; consecutive shots never share one

// YV12 frames from memory: every shot shows one of a few pictures, programme shots with a
// logo in the top-right corner and letterbox bars, commercial shots without.
class SyntheticSource : public tzIVideoSource {
 public:
  // Draws all pictures up front, so that serving a frame later costs just one copy.
  SyntheticSource() {
    const size_t lumaBytes = size_t(kWidth) * kHeight;
    // The luma plane takes 2,073,600 bytes and the two chroma planes 518,400 each, 3,110,400 in
    // all.
    frameBytes = lumaBytes + 2 * size_t(kWidth / 2) * (kHeight / 2);
    for (int look = 0; look < kLooks; ++look) {
      // The fill of 128 stays in the chroma planes, where it means no colour; the loops below
      // write luma only.
      std::vector<uint8_t> f(frameBytes, 128);
      // Even looks are programme and odd ones commercial; Prepare relies on the same parity for
      // its shot frequencies.
      const bool programme = look % 2 == 0;
      for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = f.data() + size_t(y) * kWidth;
        const bool bar = programme && (y < 60 || y >= kHeight - 60);
        // The slopes across and down depend on the look, so the pictures differ. The gradient
        // stays within 40 to 199, clear of the bars at 16 and the logo at 235.
        for (int x = 0; x < kWidth; ++x)
          row[x] = bar ? 16 : uint8_t(40 + ((x * (look + 1) / 7 + y * (kLooks - look) / 5) % 160));
      }
      // The logo covers columns 1650 to 1769 and rows 60 to 109, right below the top bar, and must
      // be drawn after the gradient, which would overwrite it.
      if (programme)
        for (int y = 60; y < 110; ++y) std::memset(f.data() + size_t(y) * kWidth + 1650, 235, 120);
      looks.push_back(std::move(f));
    }
  }

  // Refuses an index outside the recording before moving, so a failed read leaves the position as
  // it was.
  int ReadFrame(unsigned char* buffer, int index) override {
    if (IsBadFrameNumber(index)) return 1;
    position = index;
    return ReadNextFrame(buffer);
  }
  int ReadNextFrame(unsigned char* buffer) override {
    // At the end the buffer stays untouched and the result is still 0, so a caller has to ask
    // IsEndOfStream to notice it.
    if (IsEndOfStream()) return 0;
    // Steps of 3 through 8 looks give 0, 3, 6, 1, 4, 7, 2, 5 and then repeat: neighbouring shots
    // always differ, and programme and commercial shots alternate.
    const int shot = position / kShotLength;
    std::memcpy(buffer, looks[size_t((shot * 3) % kLooks)].data(), frameBytes);
    ++position;
    return 0;
  }
  int ReadVideoFrame(tzVideoFrame&, int) override { return 1; }
  int ReadNextVideoFrame(tzVideoFrame&) override { return 1; }
  int Close() override { return 0; }
  void GetDescription(char* text, int size) override { std::snprintf(text, size_t(size), "synthetic"); }
  void GetFormatDescription(char* text, int size) override { std::snprintf(text, size_t(size), "synthetic"); }
  void GetErrorText(int, char* text, int size) override { std::snprintf(text, size_t(size), "synthetic"); }
  bool IsBadFrameNumber(int index) override { return index < 0 || index >= kFrames; }
  bool IsEndOfStream() override { return position >= kFrames; }
  int GetWidth() override { return kWidth; }
  int GetHeight() override { return kHeight; }
  int GetColorType() override { return tzColorType::YV12; }
  int GetFrameCount() override { return kFrames; }
  int GetPosition() override { return position; }

 private:
  size_t frameBytes = 0;
  int position = 0;
  std::vector<std::vector<uint8_t>> looks;
};

// Sends standard output (the stages' progress bars) to /dev/null for its lifetime.
class QuietStdout {
 public:
  QuietStdout() {
    // Text already buffered belongs to the real output and has to leave before descriptor 1 is
    // redirected.
    std::fflush(stdout);
    saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    // Flushing comes before the restore, or progress text still in the buffer would appear on the
    // real output.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
  }
  // A copy would restore and close the same saved descriptor a second time.
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved;
};

// Built on first use and shared by every benchmark here, including its read position; being
// static, it outlives the analyzers that are given its address.
SyntheticSource& Source() {
  static SyntheticSource source;
  return source;
}

// An analyzer over the synthetic source with the shot list the shot pass would give, and
// the first `stagesBefore` stages of those after it already run.
void Prepare(RecordingAnalyzer& a, int stagesBefore) {
  a.UseSource(&Source());
  a.shots.clear();
  for (int i = 0; i < kShots; ++i) {
    ShotRecord r;
    r.position = i * kShotLength;
    r.length = kShotLength;
    // Follows the look of the shot as the source serves it: shot 0 has look 0 and gets 0.1, shot 1
    // has look 3 and gets 0.8.
    r.shotFrequency = (i * 3) % kLooks % 2 ? 0.8 : 0.1;
    r.motion = 0.5;
    a.shots.push_back(r);
  }
  QuietStdout quiet;
  // The stages build on each other's results in the analyzer, so their order is fixed and a higher
  // count includes all lower ones. ClassifyBorders is not in this chain.
  if (stagesBefore > 0) ExtractLogoMask(a);
  if (stagesBefore > 1) MatchLogo(a);
  if (stagesBefore > 2) ExtractBorders(a);
  if (stagesBefore > 3) ComputeThresholds(a);
  if (stagesBefore > 4) a.logoPresent = DecideLogoPresence(a);
}

// Prepares one analyzer outside the timed loop and runs the stage on it in every iteration, so
// from the second iteration on a stage meets the analyzer as its own last run left it.
template <typename Stage>
void RunStage(benchmark::State& state, int stagesBefore, Stage stage) {
  RecordingAnalyzer a;
  Prepare(a, stagesBefore);
  for (auto _ : state) {
    // Built anew in each iteration, so its redirection is part of the measured time, and standard
    // output is back before the benchmark library prints its report.
    QuietStdout quiet;
    stage(a);
  }
}

void BM_ShotPass(benchmark::State& state) {
  size_t shots = 0;
  // The analyzer lives inside RunStage, so the shot count is carried out through the captured
  // variable.
  RunStage(state, 0, [&shots](RecordingAnalyzer& a) {
    DetectShotsAndBlackFrames(a);
    shots = a.shots.size();
  });
  state.counters["frames"] = kFrames;
  state.counters["shots"] = double(shots);
}
// What serving the shots' middle frames alone costs, for comparison with the stages that read them.
void BM_ReadMiddleFrames(benchmark::State& state) {
  // Three bytes per pixel are more than the one and a half a YV12 frame needs.
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
  for (auto _ : state)
    for (int i = 0; i < kShots; ++i) Source().ReadFrame(frame.data(), i * kShotLength + kShotLength / 2);
}
void BM_ExtractLogoMask(benchmark::State& state) { RunStage(state, 0, ExtractLogoMask); }
void BM_MatchLogo(benchmark::State& state) { RunStage(state, 1, MatchLogo); }
void BM_ExtractBorders(benchmark::State& state) { RunStage(state, 2, ExtractBorders); }
void BM_ClassifyBorders(benchmark::State& state) { RunStage(state, 3, ClassifyBorders); }
void BM_ComputeThresholds(benchmark::State& state) { RunStage(state, 3, ComputeThresholds); }
void BM_DecideLogoPresence(benchmark::State& state) {
  // The stage returns its decision, and DoNotOptimize keeps the compiler from dropping the
  // otherwise unused value.
  RunStage(state, 4, [](RecordingAnalyzer& a) { benchmark::DoNotOptimize(DecideLogoPresence(a)); });
}
void BM_ClassifyShots(benchmark::State& state) { RunStage(state, 5, ClassifyShots); }
void BM_WriteResult(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantrel-bench-stages";
  std::filesystem::create_directories(dir);
  RunStage(state, 5, [&dir](RecordingAnalyzer& a) {
    a.inputDirectory = dir.string() + "/";
    // Marks alternate blocks of 40 shots, 40 to 79, 120 to 159 and so on, which gives 12 separate
    // commercial blocks of 1,000 frames each. The marking and the interval search are timed along
    // with the writing.
    for (size_t i = 0; i < a.shots.size(); ++i) a.shots[i].isCommercial = (i / 40) % 2 == 1;
    FindCommercialIntervals(a);
    benchmark::DoNotOptimize(WriteResult(a));
  });
  std::filesystem::remove_all(dir);
}

// A single iteration, as one pass already goes through the whole recording; the other benchmarks
// leave the count to the library. Real time also covers work done on other threads, which the
// default CPU time of the main thread would miss.
BENCHMARK(BM_ShotPass)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReadMiddleFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractLogoMask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MatchLogo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractBorders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClassifyBorders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComputeThresholds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecideLogoPresence)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClassifyShots)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteResult)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
