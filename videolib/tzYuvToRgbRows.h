#pragma once
// Internal to the SIMD converters: the row walks shared by every tier. A Kernel converts 16
// pixels: Yuv16(y, u, v, bgr) from 16 luma and 8 chroma samples, Yuy216(src, bgr) from 32
// bytes of YUY2. Columns the vectors cannot cover exactly go through the scalar row routines.
#include <cstddef>

#include "videolib/tzYuvToRgbTiers.h"

namespace tzYuvToRgbTiers {

template <class Kernel>
void Yuv420RowSimd(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* out,
                   int width) {
  // Column width - 2 of an odd row takes the last chroma column: leave it to the scalar tail.
  const int vectorEnd = (width & 1) ? width - 2 : width;
  int done = 0;
  if (vectorEnd >= 16) {
    int c = 0;
    for (; c + 16 <= vectorEnd; c += 16) Kernel::Yuv16(y + c, u + c / 2, v + c / 2, out + 3 * c);
    done = c;
    if (c < vectorEnd) {
      c = (vectorEnd - 16) & ~1;  // back to an even column, where a chroma sample starts
      Kernel::Yuv16(y + c, u + c / 2, v + c / 2, out + 3 * c);
      done = c + 16;
    }
  }
  Yuv420RowScalar(y, u, v, out, done, width);
}

template <class Kernel>
void Yuv420Simd(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* dst, int width,
                int height, int yStride, int cStride, int dstStride) {
  const int nh = (height + 1) / 2;
  for (int i = 0; i < nh; ++i) {
    int r0, r1;
    BlockRows(i, height, r0, r1);
    const unsigned char* cu = u + std::ptrdiff_t(i) * cStride;
    const unsigned char* cv = v + std::ptrdiff_t(i) * cStride;
    Yuv420RowSimd<Kernel>(y + std::ptrdiff_t(r0) * yStride, cu, cv, dst + std::ptrdiff_t(r0) * dstStride, width);
    if (r1 != r0)
      Yuv420RowSimd<Kernel>(y + std::ptrdiff_t(r1) * yStride, cu, cv, dst + std::ptrdiff_t(r1) * dstStride, width);
  }
}

template <class Kernel>
void Yuy2Simd(const unsigned char* src, unsigned char* dst, int width, int height, int srcStride, int dstStride) {
  const int pairedEnd = width & ~1;
  for (int r = 0; r < height; ++r) {
    const unsigned char* row = src + std::ptrdiff_t(r) * srcStride;
    unsigned char* out = dst + std::ptrdiff_t(r) * dstStride;
    int done = 0;
    if (pairedEnd >= 16) {
      int c = 0;
      for (; c + 16 <= pairedEnd; c += 16) Kernel::Yuy216(row + 2 * c, out + 3 * c);
      if (c < pairedEnd) Kernel::Yuy216(row + 2 * (pairedEnd - 16), out + 3 * (pairedEnd - 16));
      done = pairedEnd;
    }
    Yuy2RowScalar(row, out, done, width);
  }
}

}  // namespace tzYuvToRgbTiers
