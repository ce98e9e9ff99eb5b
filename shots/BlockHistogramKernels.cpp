/*
 * Counts the pixels of each 32x16 block of a plane into 64 bins and sums the absolute differences
 * from an earlier set of histograms. The reference kernel does it pixel by pixel, the scalar one
 * eight pixels at a time. BlockHistogramsFast runs the AVX2 kernel where the processor has it and
 * the scalar one elsewhere, a choice made once and shared with BlockHistogramTier.
 */
#include "shots/BlockHistogramKernels.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBins = 64;
constexpr int kBlockWidth = 32;
constexpr int kLinesPerBlock = 16;

int64_t AbsDifference(const int32_t* a, const int32_t* b, int n) {
  int64_t d = 0;
  // Widened before subtracting, so that counts far apart cannot overflow 32 bits.
  for (int i = 0; i < n; ++i) d += std::abs(int64_t(a[i]) - b[i]);
  return d;
}

}  // namespace

// Clears current before comparing, so previous must be a different array. It may be null, as for a
// first frame; the result is then 0.
int64_t BlockHistogramsReference(const uint8_t* plane, int stride, const BlockGrid& grid, int32_t* current,
                                 const int32_t* previous) {
  const int binCount = grid.blockColumns * grid.blockRows * kBins;
  if (binCount > 0) std::memset(current, 0, sizeof(int32_t) * size_t(binCount));
  for (int r = 0; r < grid.blockRows; ++r)
    for (int l = 0; l < kLinesPerBlock; ++l) {
      const uint8_t* line = plane + ptrdiff_t(grid.yOffset + kLinesPerBlock * r + l) * stride;
      for (int c = 0; c < grid.blockColumns; ++c)
        for (int k = 0; k < kBlockWidth; ++k) {
          const int x = grid.xOffset + kBlockWidth * c + k;
          // Blocks lie row by row, 64 bins each: with 10 columns, block (1, 2) starts at 12 * 64 =
          // 768. Dropping two bits puts value 103 in bin 25.
          ++current[(r * grid.blockColumns + c) * kBins + (line[x] >> 2)];
        }
    }
  return previous ? AbsDifference(current, previous, binCount) : 0;
}

// One block at a time: eight partial histograms of 8-bit counters (each sees 64 of the 512
// pixels, so none can overflow) keep runs of equal pixels from chaining their increments.
int64_t BlockHistogramsScalar(const uint8_t* plane, int stride, const BlockGrid& grid, int32_t* current,
                              const int32_t* previous) {
  uint8_t partial[8][kBins];
  int64_t d = 0;
  for (int r = 0; r < grid.blockRows; ++r) {
    const uint8_t* rowStart = plane + ptrdiff_t(grid.yOffset + kLinesPerBlock * r) * stride + grid.xOffset;
    for (int c = 0; c < grid.blockColumns; ++c) {
      std::memset(partial, 0, sizeof partial);
      for (int l = 0; l < kLinesPerBlock; ++l) {
        const uint8_t* p = rowStart + ptrdiff_t(l) * stride + kBlockWidth * c;
        for (int q = 0; q < kBlockWidth; q += 8) {
          uint64_t w;
          // Copying allows a load from any address, aligned or not.
          std::memcpy(&w, p + q, 8);
          // Each shift skips the low two bits of one byte and the mask keeps its upper six. Byte
          // order does not matter, since the eight partial counts are added up.
          ++partial[0][(w >> 2) & 63];
          ++partial[1][(w >> 10) & 63];
          ++partial[2][(w >> 18) & 63];
          ++partial[3][(w >> 26) & 63];
          ++partial[4][(w >> 34) & 63];
          ++partial[5][(w >> 42) & 63];
          ++partial[6][(w >> 50) & 63];
          // The top byte needs no mask: nothing lies above it.
          ++partial[7][w >> 58];
        }
      }
      const int base = (r * grid.blockColumns + c) * kBins;
      for (int b = 0; b < kBins; ++b) {
        const int32_t count = int32_t(partial[0][b]) + partial[1][b] + partial[2][b] + partial[3][b] + partial[4][b] +
                              partial[5][b] + partial[6][b] + partial[7][b];
        if (previous) d += std::abs(count - previous[base + b]);
        current[base + b] = count;
      }
    }
  }
  return d;
}

#if VANTREL_X86
BlockHistogramKernel BlockHistogramsAvx2() {
  // Null tells the caller to fall back, as the kernel's instructions would fault on a processor
  // without them.
  return __builtin_cpu_supports("avx2") ? BlockHistogramsAvx2Kernel : nullptr;
}
#else
BlockHistogramKernel BlockHistogramsAvx2() { return nullptr; }
#endif

namespace {
struct ChosenKernel {
  BlockHistogramKernel kernel;
  const char* name;
};
const ChosenKernel& Chosen() {
  // Initialized on the first call, even when several threads arrive together, so the processor is
  // asked just once.
  static const ChosenKernel chosen = [] {
    if (BlockHistogramKernel k = BlockHistogramsAvx2()) return ChosenKernel{k, "avx2"};
    return ChosenKernel{BlockHistogramsScalar, "scalar"};
  }();
  return chosen;
}
}  // namespace

int64_t BlockHistogramsFast(const uint8_t* plane, int stride, const BlockGrid& grid, int32_t* current,
                            const int32_t* previous) {
  return Chosen().kernel(plane, stride, grid, current, previous);
}

const char* BlockHistogramTier() { return Chosen().name; }
