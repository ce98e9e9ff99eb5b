// AVX2 tier of the YUV to RGB24 converters: eight-lane single precision, byte shuffles for
// the interleaved output.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "videolib/tzYuvToRgbRows.h"

namespace tzYuvToRgbTiers {
namespace {

// Shuffle masks that place component `comp` (0 blue, 1 green, 2 red) of 16 pixels into
// output register `part` (bytes 16*part .. 16*part + 15 of the 48 output bytes).
constexpr std::array<int8_t, 16> BgrMask(int part, int comp) {
  std::array<int8_t, 16> m{};
  for (int k = 0; k < 16; ++k) {
    // g is the byte's place among the 48 output bytes: for part 1 and k = 2 it is 18, which is
    // blue (18 % 3 = 0) of pixel 6 (18 / 3).
    const int g = 16 * part + k;
    // -128 sets the top bit of the mask byte, for which the byte shuffle writes zero. Each output
    // byte is therefore filled by exactly one component, and the three shuffles can be joined with
    // OR.
    m[k] = g % 3 == comp ? int8_t(g / 3) : int8_t(-128);
  }
  return m;
}

inline __m128i Load(const std::array<int8_t, 16>& m) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data()));
}

// Laid out as 3 * part + comp, the index StoreBgr uses, so the order of the entries matters.
alignas(16) constexpr std::array<std::array<int8_t, 16>, 9> kMasks = {
    BgrMask(0, 0), BgrMask(0, 1), BgrMask(0, 2), BgrMask(1, 0), BgrMask(1, 1),
    BgrMask(1, 2), BgrMask(2, 0), BgrMask(2, 1), BgrMask(2, 2)};

inline void StoreBgr(__m128i b, __m128i g, __m128i r, unsigned char* out) {
  for (int part = 0; part < 3; ++part) {
    const __m128i v = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(b, Load(kMasks[3 * part])), _mm_shuffle_epi8(g, Load(kMasks[3 * part + 1]))),
        _mm_shuffle_epi8(r, Load(kMasks[3 * part + 2])));
    // Three stores of 16 bytes write exactly the 48 bytes of 16 pixels and nothing past them,
    // which lets the row walks end a vector at the last column.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), v);
  }
}

// Two vectors of 8 results (pixels 0..7, 8..15) to 16 bytes in pixel order.
inline __m128i ToBytes(__m256 lo, __m256 hi) {
  // The 256-bit pack works within each 128-bit half and leaves the groups as lo 0-3, hi 0-3, lo
  // 4-7, hi 4-7. 0xD8 picks the quadwords 0, 2, 1, 3, which restores pixel order. The conversion
  // to integers rounds to nearest in the default mode, so no 0.5 is added.
  const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_cvtps_epi32(lo), _mm256_cvtps_epi32(hi)), 0xD8);
  // Unsigned saturation does the clamping: -20 becomes 0 and 300 becomes 255.
  return _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
}

inline void Convert16(__m128i y8, __m128i u8, __m128i v8, unsigned char* out) {
  const __m256 c128 = _mm256_set1_ps(128.0f);
  const __m256 kR = _mm256_set1_ps(1.14f), kGu = _mm256_set1_ps(-0.395f), kGv = _mm256_set1_ps(-0.581f),
               kB = _mm256_set1_ps(2.032f);
  // Each chroma sample serves two neighbouring pixels, so its lane index appears twice. The
  // variable permute is used because it can move lanes across the 128-bit halves.
  const __m256i pairsLo = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i pairsHi = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  // Widening reads just the low 8 bytes, so whatever lies in the upper half of u8 and v8 has no
  // effect.
  const __m256 u = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(u8)), c128);
  const __m256 v = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v8)), c128);
  const __m256 rT = _mm256_mul_ps(kR, v);
  const __m256 gT = _mm256_add_ps(_mm256_mul_ps(kGu, u), _mm256_mul_ps(kGv, v));
  const __m256 bT = _mm256_mul_ps(kB, u);
  const __m256 y0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(y8));
  // Shifts luma 8..15 into the low half, where the widening expects them.
  const __m256 y1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(y8, 8)));
  const __m128i R = ToBytes(_mm256_add_ps(y0, _mm256_permutevar8x32_ps(rT, pairsLo)),
                            _mm256_add_ps(y1, _mm256_permutevar8x32_ps(rT, pairsHi)));
  const __m128i G = ToBytes(_mm256_add_ps(_mm256_permutevar8x32_ps(gT, pairsLo), y0),
                            _mm256_add_ps(_mm256_permutevar8x32_ps(gT, pairsHi), y1));
  const __m128i B = ToBytes(_mm256_add_ps(y0, _mm256_permutevar8x32_ps(bT, pairsLo)),
                            _mm256_add_ps(y1, _mm256_permutevar8x32_ps(bT, pairsHi)));
  StoreBgr(B, G, R, out);
}

// Handed to the row walks as their Kernel. Being local to this file, it gives the walks an
// instantiation of their own, which cannot be merged with that of another tier.
struct Avx2Kernel {
  static void Yuv16(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* out) {
    // Loads 16 luma and 8 bytes of each chroma plane, precisely what 16 pixels need, so a vector
    // that ends at the last column does not read beyond the row.
    Convert16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)),
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)),
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), out);
  }
  static void Yuy216(const unsigned char* src, unsigned char* out) {
    // Y0 U Y1 V: luma at even bytes, U at 4k + 1, V at 4k + 3.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    // Gathers 8 luma bytes in the low half, then 4 U and 4 V bytes in the upper half, for the 8
    // pixels of one register.
    const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 5, 9, 13, 3, 7, 11, 15);
    const __m128i as = _mm_shuffle_epi8(a, split), bs = _mm_shuffle_epi8(b, split);
    const __m128i y8 = _mm_unpacklo_epi64(as, bs);
    const __m128i uv = _mm_unpackhi_epi32(as, bs);  // U0-3 U4-7 V0-3 V4-7
    // uv is passed whole as the U argument since its low 8 bytes are U0-7; the shift brings V0-7
    // down.
    Convert16(y8, uv, _mm_srli_si128(uv, 8), out);
  }
};

}  // namespace

void Yuv420ToRgb24_AVX2(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* dst,
                        int width, int height, int yStride, int cStride, int dstStride) {
  Yuv420Simd<Avx2Kernel>(y, u, v, dst, width, height, yStride, cStride, dstStride);
}

void Yuy2ToRgb24_AVX2(const unsigned char* src, unsigned char* dst, int width, int height, int srcStride,
                      int dstStride) {
  // The walk covers a paired end that is no multiple of 16 by repeating the last 16 columns: at
  // width 20 it converts 0..15 and then 4..19.
  Yuy2Simd<Avx2Kernel>(src, dst, width, height, srcStride, dstStride);
}

}  // namespace tzYuvToRgbTiers
