// AVX2 tier of the luma kernels.
#include <immintrin.h>

#include <cstring>

#include "core/LumaKernels.h"

namespace {

// Four kernels that handle 32 luma bytes per step and are reached only through the kAvx2 table,
// which LumaKernels.cpp picks when the processor has AVX2. Deinterleaving, counting and byte sums
// pass the last n % 32 bytes to the scalar reference, while the histogram finishes with its own
// byte loop. No state is kept between calls, and the callers' buffers are accessed unaligned, so
// they may start at any address.
void DeinterleaveAvx2(const uint8_t* frame, uint8_t* luma, size_t n, int first) {
  const __m256i mask = _mm256_set1_epi16(0x00FF);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + 2 * i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + 2 * i + 32));
    // Either branch leaves one luma byte, 0 to 255, in each 16-bit word, so the saturating pack
    // never clamps. The loads ignore `first` and so stay within the frame's 2 * n bytes.
    if (first) {
      a = _mm256_srli_epi16(a, 8);
      b = _mm256_srli_epi16(b, 8);
    } else {
      a = _mm256_and_si256(a, mask);
      b = _mm256_and_si256(b, mask);
    }
    // The pack works per 128-bit lane; the permute puts the four quarters back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + i), packed);
  }
  DeinterleaveLumaScalar(frame + 2 * i, luma + i, n - i, first);
}

// Folds four 64-bit sums into two, then adds the upper of those to the lower.
inline size_t SumLanes(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return size_t(_mm_cvtsi128_si64(s)) + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
}

size_t CountAboveUpToAvx2(const uint8_t* plane, size_t n, uint8_t value, size_t enough) {
  const __m256i top = _mm256_set1_epi8(char(value));
  const __m256i zero = _mm256_setzero_si256();
  size_t atMost = 0;
  size_t i = 0;
  while (i + 32 <= n) {
    // Byte counters take at most 255 steps; after each such chunk the count is checked.
    const size_t steps = (n - i) / 32 < 255 ? (n - i) / 32 : 255;
    __m256i counts = zero;
    for (size_t s = 0; s < steps; ++s, i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + i));
      // AVX2 compares bytes for greater only as signed, so v <= value is tested as min(v, top) ==
      // v. A match is -1, and subtracting it adds 1.
      counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(_mm256_min_epu8(v, top), v));
    }
    const __m256i total = _mm256_sad_epu8(counts, zero);
    atMost += SumLanes(total);
    // Bytes above are those read less those at most `value`: 8160 read with 8000 in atMost gives
    // 160.
    if (i - atMost >= enough) return enough;
  }
  const size_t above = i - atMost + CountAboveUpToScalar(plane + i, n - i, value, enough);
  // The tail can pass the cap: 8 so far plus 5 with enough = 10 must give 10.
  return above < enough ? above : enough;
}

// Partial histograms as in LumaHistogramPartials, but a vector of 32 equal bytes (flat
// areas, most of a black frame) is added with one increment of 32.
void HistogramAvx2(const uint8_t* plane, size_t n, uint32_t* histogram) {
  uint32_t partial[4][256];
  std::memset(partial, 0, sizeof partial);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + i));
    const __m256i first = _mm256_set1_epi8(char(plane[i]));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, first)) == -1) {
      partial[0][plane[i]] += 32;
      continue;
    }
    for (size_t k = 0; k < 32; k += 8) {
      uint64_t w;
      std::memcpy(&w, plane + i + k, 8);
      ++partial[0][w & 0xFF];
      ++partial[1][(w >> 8) & 0xFF];
      ++partial[2][(w >> 16) & 0xFF];
      ++partial[3][(w >> 24) & 0xFF];
      ++partial[0][(w >> 32) & 0xFF];
      ++partial[1][(w >> 40) & 0xFF];
      ++partial[2][(w >> 48) & 0xFF];
      ++partial[3][w >> 56];
    }
  }
  for (; i < n; ++i) ++partial[0][plane[i]];
  // Overwrites the caller's bins; IsBlackRows relies on this when it adds up rows.
  for (int b = 0; b < 256; ++b) histogram[b] = partial[0][b] + partial[1][b] + partial[2][b] + partial[3][b];
}

// vpsadbw against 0 sums the bytes, against 128 their distances from it, eight to a lane.
void ByteSumsAvx2(const uint8_t* row, size_t n, uint64_t& sum, uint64_t& spread) {
  const __m256i zero = _mm256_setzero_si256(), grey = _mm256_set1_epi8(char(-128));
  __m256i sums = zero, spreads = zero;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(x, zero));
    spreads = _mm256_add_epi64(spreads, _mm256_sad_epu8(x, grey));
  }
  // The aligned stores below need this alignment.
  alignas(32) uint64_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 4), spreads);
  sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  spread += lanes[4] + lanes[5] + lanes[6] + lanes[7];
  AddByteSumsScalar(row + i, n - i, sum, spread);
}

// Filled by position, so the order must follow the fields of LumaKernelTable.
const LumaKernelTable kAvx2 = {DeinterleaveAvx2, CountAboveUpToAvx2, HistogramAvx2, ByteSumsAvx2};

}  // namespace

const LumaKernelTable* LumaKernelsAvx2Table() { return &kAvx2; }
