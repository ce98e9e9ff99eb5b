// SSE2 tier of the YUV to RGB24 converters: 16 pixels per step in single precision.
#include <emmintrin.h>

#include "videolib/tzYuvToRgbRows.h"

namespace tzYuvToRgbTiers {
namespace {

// Four dwords 0x00RRGGBB become 12 bytes B G R ... at the start of the register.
inline __m128i PackPixels(__m128i p) {
  // Each 64-bit half holds two pixels as B G R 0 B G R 0. This mask keeps bytes 0..2 of each half,
  // the first pixel.
  const __m128i low24 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  // Shifting a half right by 8 bits moves its second pixel to bytes 3..5, over the unused byte of
  // the first; this mask keeps those three bytes.
  const __m128i second = _mm_set_epi32(0x0000FFFF, int(0xFF000000), 0x0000FFFF, int(0xFF000000));
  const __m128i x = _mm_or_si128(_mm_and_si128(p, low24), _mm_and_si128(_mm_srli_epi64(p, 8), second));
  // x now has 6 useful bytes at the start of each half. The lower six stay, and a shift by 2 bytes
  // brings the upper six from 8..13 to 6..11. The top 4 bytes end as zero, which StoreBgr depends
  // on.
  const __m128i bytes0to5 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  const __m128i bytes6to11 = _mm_set_epi32(0, -1, int(0xFFFF0000), 0);
  return _mm_or_si128(_mm_and_si128(x, bytes0to5), _mm_and_si128(_mm_srli_si128(x, 2), bytes6to11));
}

// Stores 16 pixels given as 16 bytes of each component: 48 bytes.
inline void StoreBgr(__m128i b, __m128i g, __m128i r, unsigned char* out) {
  const __m128i zero = _mm_setzero_si128();
  // Interleaving blue with green and red with zero, then the two results as 16-bit units, yields
  // the dwords 0x00RRGGBB that PackPixels takes.
  const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
  const __m128i rLo = _mm_unpacklo_epi8(r, zero), rHi = _mm_unpackhi_epi8(r, zero);
  // g0 to g3 hold 4 pixels each, in order, as 12 bytes followed by 4 zero bytes.
  const __m128i g0 = PackPixels(_mm_unpacklo_epi16(bgLo, rLo));
  const __m128i g1 = PackPixels(_mm_unpackhi_epi16(bgLo, rLo));
  const __m128i g2 = PackPixels(_mm_unpacklo_epi16(bgHi, rHi));
  const __m128i g3 = PackPixels(_mm_unpackhi_epi16(bgHi, rHi));
  // The 4 x 12 bytes are joined into 3 x 16: all of g0 with 4 bytes of g1, then the other 8 of g1
  // with 8 of g2, then the last 4 of g2 with all of g3. OR can join them because the shifts and
  // the zero tops leave no overlap.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(g0, _mm_slli_si128(g1, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_srli_si128(g1, 4), _mm_slli_si128(g2, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_srli_si128(g2, 8), _mm_slli_si128(g3, 4)));
}

inline __m128i ToBytes(__m128 a, __m128 b, __m128 c, __m128 d) {
  // The conversion rounds to nearest in the default mode, and the signed pack keeps the order of
  // the values, as these registers have no separate halves.
  const __m128i ab = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
  const __m128i cd = _mm_packs_epi32(_mm_cvtps_epi32(c), _mm_cvtps_epi32(d));
  // Saturates to 0..255, which is the only clamp in this path: 290 becomes 255 and -7 becomes 0.
  return _mm_packus_epi16(ab, cd);
}

// 16 luma bytes and 8 chroma bytes (low half of u8 and v8) to 48 output bytes.
inline void Convert16(__m128i y8, __m128i u8, __m128i v8, unsigned char* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 c128 = _mm_set1_ps(128.0f);
  const __m128 kR = _mm_set1_ps(1.14f), kGu = _mm_set1_ps(-0.395f), kGv = _mm_set1_ps(-0.581f),
               kB = _mm_set1_ps(2.032f);
  // SSE2 has no widening instruction for unsigned bytes, so interleaving with zero does it, first
  // to 16 and then to 32 bits.
  const __m128i u16 = _mm_unpacklo_epi8(u8, zero), v16 = _mm_unpacklo_epi8(v8, zero);
  // u0 and v0 cover chroma samples 0..3 and so pixels 0..7; u1 and v1 cover samples 4..7 and
  // pixels 8..15.
  const __m128 u0 = _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(u16, zero)), c128);
  const __m128 u1 = _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(u16, zero)), c128);
  const __m128 v0 = _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v16, zero)), c128);
  const __m128 v1 = _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(v16, zero)), c128);
  // Chroma terms per pixel pair, then spread over both pixels of the pair.
  const __m128 r0 = _mm_mul_ps(kR, v0), r1 = _mm_mul_ps(kR, v1);
  const __m128 g0 = _mm_add_ps(_mm_mul_ps(kGu, u0), _mm_mul_ps(kGv, v0));
  const __m128 g1 = _mm_add_ps(_mm_mul_ps(kGu, u1), _mm_mul_ps(kGv, v1));
  const __m128 b0 = _mm_mul_ps(kB, u0), b1 = _mm_mul_ps(kB, u1);
  const __m128i yLo = _mm_unpacklo_epi8(y8, zero), yHi = _mm_unpackhi_epi8(y8, zero);
  const __m128 y0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(yLo, zero));
  const __m128 y1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(yLo, zero));
  const __m128 y2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(yHi, zero));
  const __m128 y3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(yHi, zero));
  // Unpacking a register with itself doubles its lanes: the low form gives samples 0, 0, 1, 1 for
  // the first four pixels, the high form 2, 2, 3, 3 for the next four.
  const __m128i R = ToBytes(_mm_add_ps(y0, _mm_unpacklo_ps(r0, r0)), _mm_add_ps(y1, _mm_unpackhi_ps(r0, r0)),
                            _mm_add_ps(y2, _mm_unpacklo_ps(r1, r1)), _mm_add_ps(y3, _mm_unpackhi_ps(r1, r1)));
  const __m128i G = ToBytes(_mm_add_ps(_mm_unpacklo_ps(g0, g0), y0), _mm_add_ps(_mm_unpackhi_ps(g0, g0), y1),
                            _mm_add_ps(_mm_unpacklo_ps(g1, g1), y2), _mm_add_ps(_mm_unpackhi_ps(g1, g1), y3));
  const __m128i B = ToBytes(_mm_add_ps(y0, _mm_unpacklo_ps(b0, b0)), _mm_add_ps(y1, _mm_unpackhi_ps(b0, b0)),
                            _mm_add_ps(y2, _mm_unpacklo_ps(b1, b1)), _mm_add_ps(y3, _mm_unpackhi_ps(b1, b1)));
  StoreBgr(B, G, R, out);
}

// The same interface as the kernel of the AVX2 tier, so both run through the same row walks; being
// local to this file keeps their instantiations apart.
struct Sse2Kernel {
  static void Yuv16(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* out) {
    // The chroma loads take 8 bytes each and clear the upper half, so nothing is read past the
    // samples of these 16 pixels.
    Convert16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)),
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)),
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), out);
  }
  static void Yuy216(const unsigned char* src, unsigned char* out) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    // Luma is the low byte of each 16-bit unit. The chroma byte has to be masked off first: the
    // pack treats units as signed, so luma 0x50 under chroma 0x80 would count as negative and be
    // packed to 0.
    const __m128i y8 = _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes));
    // The logical shift leaves the chroma bytes as values of 0..255, which the pack passes
    // unchanged.
    const __m128i uv = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));  // U0 V0 U1 V1 ...
    // The same split once more: U is the low byte of each unit and V the high byte. The zero half
    // is filler, because Convert16 uses only the low 8 bytes.
    const __m128i u8 = _mm_packus_epi16(_mm_and_si128(uv, lowBytes), _mm_setzero_si128());
    const __m128i v8 = _mm_packus_epi16(_mm_srli_epi16(uv, 8), _mm_setzero_si128());
    Convert16(y8, u8, v8, out);
  }
};

}  // namespace

void Yuv420ToRgb24_SSE2(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* dst,
                        int width, int height, int yStride, int cStride, int dstStride) {
  // The walk sends columns that no vector can cover to the scalar row routine, including whole
  // rows narrower than 16 pixels.
  Yuv420Simd<Sse2Kernel>(y, u, v, dst, width, height, yStride, cStride, dstStride);
}

void Yuy2ToRgb24_SSE2(const unsigned char* src, unsigned char* dst, int width, int height, int srcStride,
                      int dstStride) {
  Yuy2Simd<Sse2Kernel>(src, dst, width, height, srcStride, dstStride);
}

}  // namespace tzYuvToRgbTiers
