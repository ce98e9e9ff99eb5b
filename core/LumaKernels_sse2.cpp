// SSE2 tier of the luma kernels.
#include <emmintrin.h>

#include <cstring>

#include "core/LumaKernels.h"

namespace {

// Does the same work as the AVX2 tier in steps of 16 luma bytes, reached through the kSse2 table
// when LumaKernels.cpp finds SSE2 but not AVX2. Each kernel runs a vector loop over whole blocks
// and then finishes the last n % 16 bytes one at a time, three of them by calling the scalar
// reference. Results go only to the caller's buffers and references.
void DeinterleaveSse2(const uint8_t* frame, uint8_t* luma, size_t n, int first) {
  const __m128i mask = _mm_set1_epi16(0x00FF);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + 2 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + 2 * i + 16));
    if (first) {
      a = _mm_srli_epi16(a, 8);
      b = _mm_srli_epi16(b, 8);
    } else {
      a = _mm_and_si128(a, mask);
      b = _mm_and_si128(b, mask);
    }
    // The pack writes the eight words of a, then the eight of b, which is already picture order,
    // so no permute is needed here.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + i), _mm_packus_epi16(a, b));
  }
  // The scalar version adds `first` itself, so the pointer passed is the start of the byte pair.
  DeinterleaveLumaScalar(frame + 2 * i, luma + i, n - i, first);
}

size_t CountAboveUpToSse2(const uint8_t* plane, size_t n, uint8_t value, size_t enough) {
  const __m128i top = _mm_set1_epi8(char(value));
  const __m128i zero = _mm_setzero_si128();
  size_t atMost = 0;
  size_t i = 0;
  while (i + 16 <= n) {
    // Byte counters take at most 255 steps; after each such chunk the count is checked.
    const size_t steps = (n - i) / 16 < 255 ? (n - i) / 16 : 255;
    __m128i counts = zero;
    for (size_t s = 0; s < steps; ++s, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + i));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_min_epu8(v, top), v));
    }
    // Adds each group of eight byte counters into a 64-bit lane, at most 8 * 255 = 2040, so
    // nothing overflows.
    const __m128i total = _mm_sad_epu8(counts, zero);
    atMost += size_t(_mm_cvtsi128_si64(total)) + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    if (i - atMost >= enough) return enough;
  }
  const size_t above = i - atMost + CountAboveUpToScalar(plane + i, n - i, value, enough);
  return above < enough ? above : enough;
}

// Partial histograms as in LumaHistogramPartials, but a vector of 16 equal bytes (flat
// areas, most of a black frame) is added with one increment of 16.
void HistogramSse2(const uint8_t* plane, size_t n, uint32_t* histogram) {
  uint32_t partial[4][256];
  std::memset(partial, 0, sizeof partial);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + i));
    const __m128i first = _mm_set1_epi8(char(plane[i]));
    // All 16 mask bits set means that every byte equals the first one.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, first)) == 0xFFFF) {
      partial[0][plane[i]] += 16;
      continue;
    }
    for (size_t k = 0; k < 16; k += 8) {
      uint64_t w;
      // Copying avoids an unaligned 64-bit read through a pointer. Bytes 0 and 4 of the word share
      // partial 0, so neighbouring equal bytes hit different counters.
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
  for (int b = 0; b < 256; ++b) histogram[b] = partial[0][b] + partial[1][b] + partial[2][b] + partial[3][b];
}

// psadbw against 0 sums the bytes, against 128 their distances from it, eight to a lane.
void ByteSumsSse2(const uint8_t* row, size_t n, uint64_t& sum, uint64_t& spread) {
  const __m128i zero = _mm_setzero_si128(), grey = _mm_set1_epi8(char(-128));
  __m128i sums = zero, spreads = zero;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(x, zero));
    // The byte 128 is written as char(-128), but the difference is unsigned: 0 gives 128 and 255
    // gives 127.
    spreads = _mm_add_epi64(spreads, _mm_sad_epu8(x, grey));
  }
  alignas(16) uint64_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 2), spreads);
  // Adds to what the caller already holds, so the sums can run on over several rows.
  sum += lanes[0] + lanes[1];
  spread += lanes[2] + lanes[3];
  AddByteSumsScalar(row + i, n - i, sum, spread);
}

const LumaKernelTable kSse2 = {DeinterleaveSse2, CountAboveUpToSse2, HistogramSse2, ByteSumsSse2};

}  // namespace

// Does not ask the processor; LumaKernelsSse2 does that before handing the table out.
const LumaKernelTable* LumaKernelsSse2Table() { return &kSse2; }
