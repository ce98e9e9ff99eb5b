// Speed of the YUV to RGB24 converters per instruction-set tier, in megapixels per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "videolib/tzYuvToRgbTiers.h"

namespace {

using tzYuvToRgbTiers::Tier;

// The seed is fixed, so each tier converts the same bytes. Two calls with equal n return equal
// content, which makes the U and V planes below identical.
std::vector<unsigned char> RandomBytes(size_t n) {
  std::mt19937 rng(12345);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

void SetCounters(benchmark::State& state, int w, int h) {
  // The value is the megapixels of one iteration. The flag multiplies it by the iteration count
  // and divides by the elapsed time: 720x576 counts 0.41472 per iteration.
  state.counters["Mpix/s"] = benchmark::Counter(w * double(h) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Yuv420ToRgb24(benchmark::State& state, Tier tier) {
  // Tested before the buffers are built; the return keeps the converter from running instructions
  // that the processor lacks.
  if (!tzYuvToRgbTiers::TierSupported(tier)) {
    state.SkipWithError("tier not supported by this processor");
    return;
  }
  // Chroma sizes round up, so an odd width or height still has a sample for its last column or
  // row: w = 5 gives cw = 3.
  const int w = int(state.range(0)), h = int(state.range(1)), cw = (w + 1) / 2, ch = (h + 1) / 2;
  const auto y = RandomBytes(size_t(w) * h), u = RandomBytes(size_t(cw) * ch), v = RandomBytes(size_t(cw) * ch);
  // Bytes per RGB24 row, rounded up to a multiple of 4: w = 5 needs 15 and gets 16, while w = 720
  // stays at 2160.
  const int row = (3 * w + 3) & ~3;
  std::vector<unsigned char> out(size_t(row) * h);
  for (auto _ : state) {
    tzYuvToRgbTiers::Yuv420ToRgb24(tier, y.data(), u.data(), v.data(), out.data(), w, h, w, cw, row);
    // Together with ClobberMemory this makes the output count as used, so the compiler cannot drop
    // the conversion's writes.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, w, h);
}

void BM_Yuy2ToRgb24(benchmark::State& state, Tier tier) {
  if (!tzYuvToRgbTiers::TierSupported(tier)) {
    state.SkipWithError("tier not supported by this processor");
    return;
  }
  const int w = int(state.range(0)), h = int(state.range(1));
  // YUY2 packs two bytes per pixel, hence the source stride of 2 * w passed below.
  const auto src = RandomBytes(size_t(2 * w) * h);
  const int row = (3 * w + 3) & ~3;
  std::vector<unsigned char> out(size_t(row) * h);
  for (auto _ : state) {
    tzYuvToRgbTiers::Yuy2ToRgb24(tier, src.data(), out.data(), w, h, 2 * w, row);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, w, h);
}

// Width and height arrive in the benchmarks as range(0) and range(1).
void Sizes(benchmark::internal::Benchmark* b) { b->Args({720, 576})->Args({1920, 1080}); }

BENCHMARK_CAPTURE(BM_Yuv420ToRgb24, scalar, Tier::Scalar)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Yuv420ToRgb24, sse2, Tier::SSE2)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Yuv420ToRgb24, avx2, Tier::AVX2)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Yuy2ToRgb24, scalar, Tier::Scalar)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Yuy2ToRgb24, sse2, Tier::SSE2)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Yuy2ToRgb24, avx2, Tier::AVX2)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
