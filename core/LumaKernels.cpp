#include "core/LumaKernels.h"

#include <algorithm>
#include <cstring>

void DeinterleaveLumaScalar(const uint8_t* frame, uint8_t* luma, size_t n, int first) {
  const uint8_t* src = frame + first;
  for (size_t i = 0; i < n; ++i) luma[i] = src[2 * i];
}

void RgbRowToGrey(const uint8_t* row, uint8_t* grey, int width, int bytesPerPixel) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = row + size_t(x) * bytesPerPixel;
    grey[x] = uint8_t((77u * p[2] + 150u * p[1] + 29u * p[0] + 128u) >> 8);
  }
}

size_t CountAboveUpToScalar(const uint8_t* plane, size_t n, uint8_t value, size_t enough) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += plane[i] > value;
  return std::min(count, enough);
}

void LumaHistogramScalar(const uint8_t* plane, size_t n, uint32_t histogram[256]) {
  std::fill(histogram, histogram + 256, 0u);
  for (size_t i = 0; i < n; ++i) ++histogram[plane[i]];
}

// Four partial histograms break the store-to-load chains of runs of nearly equal bytes
// (dark pictures with a little noise are the case that matters here). The counters stay
// 32 bits wide: 16-bit memory increments measured slower on this kind of loop.
void LumaHistogramPartials(const uint8_t* plane, size_t n, uint32_t histogram[256]) {
  uint32_t partial[4][256];
  std::memset(partial, 0, sizeof partial);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, plane + i, 8);
    ++partial[0][w & 0xFF];
    ++partial[1][(w >> 8) & 0xFF];
    ++partial[2][(w >> 16) & 0xFF];
    ++partial[3][(w >> 24) & 0xFF];
    ++partial[0][(w >> 32) & 0xFF];
    ++partial[1][(w >> 40) & 0xFF];
    ++partial[2][(w >> 48) & 0xFF];
    ++partial[3][w >> 56];
  }
  for (; i < n; ++i) ++partial[0][plane[i]];
  for (int v = 0; v < 256; ++v) histogram[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
}

bool IsBlackHistogram(const uint32_t histogram[256], size_t n) {
  const int64_t limit = int64_t(double(n) * 0.95);
  int peak = 0;
  for (int v = 1; v < 256; ++v)
    if (histogram[v] > histogram[peak]) peak = v;
  int lo = peak, hi = peak;
  int64_t sum = histogram[peak];
  while (sum <= limit) {
    if (hi - lo > 4) return false;
    if (lo > 0 && (hi == 255 || histogram[lo - 1] >= histogram[hi + 1])) {
      --lo;
      sum += histogram[lo];
    } else {
      ++hi;
      sum += histogram[hi];
    }
  }
  return hi <= 24;
}

bool IsBlackPlaneScalar(const uint8_t* plane, size_t n) {
  uint32_t histogram[256];
  LumaHistogramScalar(plane, n, histogram);
  return IsBlackHistogram(histogram, n);
}

// A black window lies inside 0..24 and holds more than the limit, so a plane with at least
// n - limit bytes above 24 cannot be black. Counting them stops as soon as there are that
// many, which in an ordinary picture is within its first rows; only dark frames are read to
// the end and need the histogram.
bool IsBlackPlane(const uint8_t* plane, size_t n) {
  const size_t limit = size_t(double(n) * 0.95);
  const size_t enough = n - limit;
  if (CountAboveUpTo(plane, n, 24, enough) >= enough) return false;
  uint32_t histogram[256];
  LumaHistogram(plane, n, histogram);
  return IsBlackHistogram(histogram, n);
}

bool IsBlackRows(const uint8_t* plane, ptrdiff_t stride, int width, int height) {
  if (width <= 0 || height <= 0) return IsBlackPlane(plane, 0);
  const size_t w = size_t(width), n = w * size_t(height);
  if (stride == width) return IsBlackPlane(plane, n);
  const size_t limit = size_t(double(n) * 0.95);
  const size_t enough = n - limit;
  size_t above = 0;
  for (int y = 0; y < height && above < enough; ++y)
    above += CountAboveUpTo(plane + ptrdiff_t(y) * stride, w, 24, enough - above);
  if (above >= enough) return false;
  uint32_t histogram[256] = {}, row[256];
  for (int y = 0; y < height; ++y) {
    LumaHistogram(plane + ptrdiff_t(y) * stride, w, row);
    for (int v = 0; v < 256; ++v) histogram[v] += row[v];
  }
  return IsBlackHistogram(histogram, n);
}

void AddByteSumsScalar(const uint8_t* row, size_t n, uint64_t& sum, uint64_t& spread) {
  for (size_t i = 0; i < n; ++i) {
    sum += row[i];
    spread += uint64_t(row[i] >= 128 ? row[i] - 128 : 128 - row[i]);
  }
}

namespace {

const LumaKernelTable kScalar = {DeinterleaveLumaScalar, CountAboveUpToScalar, LumaHistogramPartials,
                                 AddByteSumsScalar};

struct Chosen {
  const LumaKernelTable* table;
  const char* name;
};

Chosen Choose() {
#if VANTREL_X86
  if (const LumaKernelTable* t = LumaKernelsAvx2()) return {t, "avx2"};
  if (const LumaKernelTable* t = LumaKernelsSse2()) return {t, "sse2"};
#endif
  return {&kScalar, "scalar"};
}

const Chosen& Kernels() {
  static const Chosen chosen = Choose();
  return chosen;
}

}  // namespace

// The processor is asked here, in code built for the baseline instruction set.
#if VANTREL_X86
const LumaKernelTable* LumaKernelsSse2() { return __builtin_cpu_supports("sse2") ? LumaKernelsSse2Table() : nullptr; }
const LumaKernelTable* LumaKernelsAvx2() { return __builtin_cpu_supports("avx2") ? LumaKernelsAvx2Table() : nullptr; }
#else
const LumaKernelTable* LumaKernelsSse2() { return nullptr; }
const LumaKernelTable* LumaKernelsAvx2() { return nullptr; }
#endif

void DeinterleaveLuma(const uint8_t* frame, uint8_t* luma, size_t n, int first) {
  Kernels().table->deinterleave(frame, luma, n, first);
}

void LumaHistogram(const uint8_t* plane, size_t n, uint32_t histogram[256]) {
  Kernels().table->histogram(plane, n, histogram);
}

void AddByteSums(const uint8_t* row, size_t n, uint64_t& sum, uint64_t& spread) {
  Kernels().table->byteSums(row, n, sum, spread);
}

size_t CountAboveUpTo(const uint8_t* plane, size_t n, uint8_t value, size_t enough) {
  return Kernels().table->countAboveUpTo(plane, n, value, enough);
}

const char* LumaKernelTier() { return Kernels().name; }
