#pragma once
// Internal to the converters of tzYuvToRgb.h: the routines of each instruction-set tier, so
// that tests and benchmarks can run every tier the processor has.
#include <cstddef>

namespace tzYuvToRgbTiers {

enum class Tier { Scalar, SSE2, AVX2 };

const char* TierName(Tier tier);
bool TierSupported(Tier tier);
// The tier the public converters use, chosen once at first use.
Tier ActiveTier();

void Yuv420ToRgb24(Tier tier, const unsigned char* y, const unsigned char* u, const unsigned char* v,
                   unsigned char* dst, int width, int height, int yStride, int cStride, int dstStride);
void Yuy2ToRgb24(Tier tier, const unsigned char* src, unsigned char* dst, int width, int height, int srcStride,
                 int dstStride);

// One pixel by the double-precision formula; the SIMD routines use it for the columns their
// vectors do not cover.
void ConvertPixel(int y, int u, int v, unsigned char* bgr);
// (Internal linkage: the SIMD files are compiled with other instruction sets.)
// Chroma column of luma column c in a 4:2:0 row of the given width.
static inline int ChromaColumn(int c, int width) {
  return (width & 1) && c == width - 2 ? (width - 1) / 2 : c / 2;
}
// Scalar conversion of the columns [from, width) of one 4:2:0 row / one YUY2 row.
void Yuv420RowScalar(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* dst,
                     int from, int width);
void Yuy2RowScalar(const unsigned char* src, unsigned char* dst, int from, int width);

// Rows of 4:2:0 block row i: the pair it writes, moved up for an odd height.
static inline void BlockRows(int i, int height, int& r0, int& r1) {
  r0 = 2 * i;
  r1 = 2 * i + 1;
  if (r1 >= height) {
    r0 = height >= 2 ? height - 2 : 0;
    r1 = height - 1;
  }
}

#if VANTREL_X86
void Yuv420ToRgb24_SSE2(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* dst,
                        int width, int height, int yStride, int cStride, int dstStride);
void Yuy2ToRgb24_SSE2(const unsigned char* src, unsigned char* dst, int width, int height, int srcStride,
                      int dstStride);
void Yuv420ToRgb24_AVX2(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* dst,
                        int width, int height, int yStride, int cStride, int dstStride);
void Yuy2ToRgb24_AVX2(const unsigned char* src, unsigned char* dst, int width, int height, int srcStride,
                      int dstStride);
#endif

}  // namespace tzYuvToRgbTiers
