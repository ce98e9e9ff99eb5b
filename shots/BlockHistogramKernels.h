#pragma once
#include <cstddef>
#include <cstdint>

// The per-frame kernel of the block-histogram detector: 64-bin histograms (bin = luma >> 2)
// of a grid of blocks 32 pixels wide, 16 lines of each block sampled, block rows 16 lines
// apart. Block (r, c) owns the 64 counts starting at (r * blockColumns + c) * 64.
struct BlockGrid {
  int32_t xOffset = 0;
  int32_t yOffset = 0;
  int32_t blockColumns = 0;
  int32_t blockRows = 0;
};

// Fills `current` with the histograms of `plane` and returns the sum over all bins of
// |current - previous|, or 0 when `previous` is null. `previous` holds the histograms of an
// earlier plane on the same grid, as these functions leave them: every block counts 512.
// Plain loops: the definition.
int64_t BlockHistogramsReference(const uint8_t* plane, int stride, const BlockGrid& grid, int32_t* current,
                                 const int32_t* previous);
// The same with partial histograms in narrow counters (portable).
int64_t BlockHistogramsScalar(const uint8_t* plane, int stride, const BlockGrid& grid, int32_t* current,
                              const int32_t* previous);
// The best tier of the processor, chosen once.
int64_t BlockHistogramsFast(const uint8_t* plane, int stride, const BlockGrid& grid, int32_t* current,
                            const int32_t* previous);
const char* BlockHistogramTier();

using BlockHistogramKernel = int64_t (*)(const uint8_t*, int, const BlockGrid&, int32_t*, const int32_t*);
// The AVX2 tier, or null when it is not built or the processor lacks it.
BlockHistogramKernel BlockHistogramsAvx2();
// The AVX2 file's kernel, whatever the processor (BlockHistogramKernels.cpp only).
int64_t BlockHistogramsAvx2Kernel(const uint8_t* plane, int stride, const BlockGrid& grid, int32_t* current,
                                  const int32_t* previous);
