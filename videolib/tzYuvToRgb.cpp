/*
 * Converts 4:2:0 and YUY2 frames into 24-bit pixels with the fastest routine the processor offers.
 * The public functions at the end pass the tier detected at first use to the functions of the same
 * name in the namespace, which drop empty sizes and branch to the AVX2, SSE2 or scalar walk. The
 * scalar row routines also finish the columns that the vector walks leave over, so ConvertPixel
 * serves every tier.
 */
#include "videolib/tzYuvToRgb.h"

#include <cstddef>
#include <initializer_list>

#include "videolib/tzYuvToRgbTiers.h"

namespace tzYuvToRgbTiers {

namespace {

// Rounds and clamps: 41.9 becomes 42.4 and then 42, and 300.2 ends as 255. For negative sums
// truncation rounds upwards, as -2.7 to -2, but the clamp turns those into 0 anyway.
unsigned char ToByte(double x) {
  const int i = static_cast<int>(x + 0.5);  // truncates towards zero
  return static_cast<unsigned char>(i < 0 ? 0 : i > 255 ? 255 : i);
}

// The reference: walks the 2x2 blocks in order, moving the last block of a row or column
// back by one for odd sizes (so the moved block's chroma wins on the shared column or row).
void Yuv420Scalar(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* dst,
                  int width, int height, int yStride, int cStride, int dstStride) {
  const int nw = (width + 1) / 2, nh = (height + 1) / 2;
  for (int i = 0; i < nh; ++i) {
    int r0, r1;
    BlockRows(i, height, r0, r1);
    const unsigned char* cu = u + std::ptrdiff_t(i) * cStride;
    const unsigned char* cv = v + std::ptrdiff_t(i) * cStride;
    for (int j = 0; j < nw; ++j) {
      int c0 = 2 * j, c1 = 2 * j + 1;
      // At width 5 the third block would cover columns 4 and 5, so it moves to 3 and 4. Column 3,
      // already written with chroma 1, is overwritten with chroma 2; ChromaColumn gives the row
      // routines the same result.
      if (c1 >= width) {
        c0 = width >= 2 ? width - 2 : 0;
        c1 = width - 1;
      }
      const int U = cu[j], V = cv[j];
      // For a height of 1 both rows are row 0, which is then written twice with the same values.
      for (int r : {r0, r1}) {
        const unsigned char* yr = y + std::ptrdiff_t(r) * yStride;
        unsigned char* out = dst + std::ptrdiff_t(r) * dstStride;
        ConvertPixel(yr[c0], U, V, out + 3 * c0);
        ConvertPixel(yr[c1], U, V, out + 3 * c1);
      }
    }
  }
}

void Yuy2Scalar(const unsigned char* src, unsigned char* dst, int width, int height, int srcStride, int dstStride) {
  for (int r = 0; r < height; ++r)
    Yuy2RowScalar(src + std::ptrdiff_t(r) * srcStride, dst + std::ptrdiff_t(r) * dstStride, 0, width);
}

Tier DetectTier() {
#if VANTREL_X86
  // Has to run before the feature queries, which read the processor data it fills in, in case this
  // is reached before the runtime's own constructors.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Tier::AVX2;  // also checks that the OS saves YMM state
  if (__builtin_cpu_supports("sse2")) return Tier::SSE2;
#endif
  return Tier::Scalar;
}

}  // namespace

void ConvertPixel(int y, int u, int v, unsigned char* bgr) {
  // For y 100, u 128, v 228 the chroma offsets are 0 and 100: blue stays 100, green is 41.9 and
  // rounds to 42, red is 214.
  const double up = u - 128, vp = v - 128;
  bgr[0] = ToByte(y + 2.032 * up);
  bgr[1] = ToByte((y - 0.395 * up) - 0.581 * vp);
  bgr[2] = ToByte(y + 1.14 * vp);
}

void Yuv420RowScalar(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* dst,
                     int from, int width) {
  for (int c = from; c < width; ++c) {
    const int j = ChromaColumn(c, width);
    ConvertPixel(y[c], u[j], v[j], dst + 3 * c);
  }
}

void Yuy2RowScalar(const unsigned char* src, unsigned char* dst, int from, int width) {
  for (int c = from; c < width; ++c) {
    int pair = c / 2;
    // At width 5, column 4 gives pair 2, whose V would be byte 11 of a 10-byte row; stepping back
    // to pair 1 takes U from byte 5 and V from byte 7.
    if (4 * pair + 3 >= 2 * width) {  // the unpaired last pixel of an odd row
      if (pair == 0) {
        // A row of one pixel has no earlier pair, and 128 makes both chroma terms zero, so the
        // pixel comes out grey.
        ConvertPixel(src[2 * c], 128, 128, dst + 3 * c);
        continue;
      }
      --pair;
    }
    ConvertPixel(src[2 * c], src[4 * pair + 1], src[4 * pair + 3], dst + 3 * c);
  }
}

const char* TierName(Tier tier) {
  switch (tier) {
    case Tier::Scalar: return "scalar";
    case Tier::SSE2: return "sse2";
    case Tier::AVX2: return "avx2";
  }
  return "?";
}

bool TierSupported(Tier tier) {
  if (tier == Tier::Scalar) return true;
#if VANTREL_X86
  static const Tier best = DetectTier();
  // Relies on the enumerators standing in ascending order: a processor with AVX2 also runs the
  // SSE2 tier.
  return static_cast<int>(tier) <= static_cast<int>(best);
#else
  return false;
#endif
}

Tier ActiveTier() {
  static const Tier tier = DetectTier();
  return tier;
}

void Yuv420ToRgb24(Tier tier, const unsigned char* y, const unsigned char* u, const unsigned char* v,
                   unsigned char* dst, int width, int height, int yStride, int cStride, int dstStride) {
  if (width <= 0 || height <= 0) return;
#if VANTREL_X86
  // The tier is taken as given. A caller that picks one itself must ask TierSupported first,
  // because a vector routine on a processor without its instructions stops the program.
  if (tier == Tier::AVX2) return Yuv420ToRgb24_AVX2(y, u, v, dst, width, height, yStride, cStride, dstStride);
  if (tier == Tier::SSE2) return Yuv420ToRgb24_SSE2(y, u, v, dst, width, height, yStride, cStride, dstStride);
#endif
  (void)tier;
  Yuv420Scalar(y, u, v, dst, width, height, yStride, cStride, dstStride);
}

void Yuy2ToRgb24(Tier tier, const unsigned char* src, unsigned char* dst, int width, int height, int srcStride,
                 int dstStride) {
  if (width <= 0 || height <= 0) return;
#if VANTREL_X86
  if (tier == Tier::AVX2) return Yuy2ToRgb24_AVX2(src, dst, width, height, srcStride, dstStride);
  if (tier == Tier::SSE2) return Yuy2ToRgb24_SSE2(src, dst, width, height, srcStride, dstStride);
#endif
  (void)tier;
  Yuy2Scalar(src, dst, width, height, srcStride, dstStride);
}

}  // namespace tzYuvToRgbTiers

void Yuv420ToRgb24(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* dst,
                   int width, int height, int yStride, int cStride, int dstStride) {
  tzYuvToRgbTiers::Yuv420ToRgb24(tzYuvToRgbTiers::ActiveTier(), y, u, v, dst, width, height, yStride, cStride,
                                 dstStride);
}

void Yuy2ToRgb24(const unsigned char* src, unsigned char* dst, int width, int height, int srcStride, int dstStride) {
  tzYuvToRgbTiers::Yuy2ToRgb24(tzYuvToRgbTiers::ActiveTier(), src, dst, width, height, srcStride, dstStride);
}
