// AVX2 tier of the block-histogram kernel.
//
// A block's 16 sampled lines are 16 vectors of 32 pixels, and the block's lowest and highest
// bin decide how it is counted: a flat block (one bin) costs nothing more; a block spanning
// few bins is counted with one compare per bin boundary and line; only blocks spanning many
// bins fall back to incrementing partial histograms.
#include <immintrin.h>

#include <cstring>

#include "shots/BlockHistogramKernels.h"

// Only C library calls and intrinsics here: an inline function of a C++ header compiled in this
// file could be merged with the copies of files built for the baseline instruction set.

namespace {

constexpr int kBins = 64;
constexpr int kLines = 16;
// Blocks spanning fewer bins than this are counted by compares: about where the compares
// (two vector operations per bin and line) cost as much as 512 increments, measured on
// decoded 720x576 and 1920x1080 pictures.
constexpr int kMaxCompareBins = 40;

inline int HorizontalMinEpu8(__m256i v) {
  __m128i m = _mm_min_epu8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 8));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 4));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 2));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 1));
  return _mm_cvtsi128_si32(m) & 0xFF;
}

inline int HorizontalMaxEpu8(__m256i v) {
  __m128i m = _mm_max_epu8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_max_epu8(m, _mm_srli_si128(m, 8));
  m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
  m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
  m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
  return _mm_cvtsi128_si32(m) & 0xFF;
}

// Number of pixels of luma 4 * bin or more over the 16 lines, as 4 partial sums in the 64-bit
// lanes. The lines hold luma ^ 0x80, so the signed compare orders them as unsigned luma.
inline __m256i CountFromBin(const __m256i* lines, int bin) {
  const __m256i key = _mm256_set1_epi8(char((4 * bin - 1) ^ 0x80));
  __m256i acc = _mm256_setzero_si256();
  for (int l = 0; l < kLines; ++l) acc = _mm256_sub_epi8(acc, _mm256_cmpgt_epi8(_mm256_load_si256(lines + l), key));
  return _mm256_sad_epu8(acc, _mm256_setzero_si256());
}

inline int SumLanes(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return int(_mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1));
}

// Counts of a block spanning bins lo..hi (0 < hi - lo < kMaxCompareBins) into counts[lo..hi]:
// from[b] pixels lie in bin b or above, so bin b holds from[b] - from[b + 1].
void CountByCompare(const __m256i* lines, int lo, int hi, uint16_t* counts) {
  int from[kBins + 1];
  from[lo] = kLines * 32;
  from[hi + 1] = 0;
  int b = lo + 1;
  // Four bins at a time: their lane sums (each at most 128) share one vector of 16-bit fields.
  for (; b + 4 <= hi + 1; b += 4) {
    __m256i packed = CountFromBin(lines, b);
    packed = _mm256_or_si256(packed, _mm256_slli_epi64(CountFromBin(lines, b + 1), 16));
    packed = _mm256_or_si256(packed, _mm256_slli_epi64(CountFromBin(lines, b + 2), 32));
    packed = _mm256_or_si256(packed, _mm256_slli_epi64(CountFromBin(lines, b + 3), 48));
    const __m128i s = _mm_add_epi16(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
    const uint64_t fields = uint64_t(_mm_cvtsi128_si64(_mm_add_epi16(s, _mm_unpackhi_epi64(s, s))));
    for (int k = 0; k < 4; ++k) from[b + k] = int((fields >> (16 * k)) & 0xFFFF);
  }
  for (; b <= hi; ++b) from[b] = SumLanes(CountFromBin(lines, b));
  for (b = lo; b <= hi; ++b) counts[b] = uint16_t(from[b] - from[b + 1]);
}

// Counts of a block spanning many bins: eight partial histograms of 8-bit counters.
void CountByIncrement(const __m256i* lines, uint16_t* counts) {
  uint8_t partial[8][kBins];
  std::memset(partial, 0, sizeof partial);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(lines);
  for (int i = 0; i < kLines * 32; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    w ^= 0x8080808080808080ull;  // back to luma
    ++partial[0][(w >> 2) & 63];
    ++partial[1][(w >> 10) & 63];
    ++partial[2][(w >> 18) & 63];
    ++partial[3][(w >> 26) & 63];
    ++partial[4][(w >> 34) & 63];
    ++partial[5][(w >> 42) & 63];
    ++partial[6][(w >> 50) & 63];
    ++partial[7][w >> 58];
  }
  // Sum the eight partials in 16-bit lanes (each partial count is at most 64).
  for (int b = 0; b < kBins; b += 16) {
    __m256i sum = _mm256_setzero_si256();
    for (int j = 0; j < 8; ++j)
      sum = _mm256_add_epi16(sum, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&partial[j][b]))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + b), sum);
  }
}

}  // namespace

int64_t BlockHistogramsAvx2Kernel(const uint8_t* plane, int stride, const BlockGrid& grid, int32_t* current,
                                  const int32_t* previous) {
  alignas(32) __m256i lines[kLines];
  alignas(32) uint16_t counts[kBins];
  const __m256i signBit = _mm256_set1_epi8(char(0x80));
  int64_t d = 0;
  for (int r = 0; r < grid.blockRows; ++r) {
    const uint8_t* rowStart = plane + ptrdiff_t(grid.yOffset + kLines * r) * stride + grid.xOffset;
    __m256i diff = _mm256_setzero_si256();
    for (int c = 0; c < grid.blockColumns; ++c) {
      const uint8_t* p = rowStart + 32 * c;
      __m256i lo = _mm256_set1_epi8(char(0xFF)), hi = _mm256_setzero_si256();
      for (int l = 0; l < kLines; ++l) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + ptrdiff_t(l) * stride));
        _mm256_store_si256(lines + l, _mm256_xor_si256(v, signBit));
        lo = _mm256_min_epu8(lo, v);
        hi = _mm256_max_epu8(hi, v);
      }
      const int binLo = HorizontalMinEpu8(lo) >> 2, binHi = HorizontalMaxEpu8(hi) >> 2;
      int32_t* out = current + (r * grid.blockColumns + c) * kBins;
      const int32_t* before = previous ? previous + (out - current) : nullptr;
      if (binHi - binLo < kMaxCompareBins) {
        if (binLo == binHi)
          counts[binLo] = kLines * 32;
        else
          CountByCompare(lines, binLo, binHi, counts);
        for (int b = 0; b < kBins; b += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), _mm256_setzero_si256());
        // The previous block also counts 512: outside lo..hi, where this block is empty, its
        // counts add up to 512 minus its counts inside, so only lo..hi need to be visited.
        int32_t inside = 0;
        for (int b = binLo; b <= binHi; ++b) {
          out[b] = counts[b];
          if (before) {
            const int32_t change = counts[b] - before[b];
            inside += (change < 0 ? -change : change) - before[b];
          }
        }
        if (before) d += kLines * 32 + inside;
        continue;
      }
      CountByIncrement(lines, counts);
      for (int b = 0; b < kBins; b += 8) {
        const __m256i now = _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(counts + b)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), now);
        if (before) {
          const __m256i then = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(before + b));
          diff = _mm256_add_epi32(diff, _mm256_abs_epi32(_mm256_sub_epi32(now, then)));
        }
      }
    }
    // A block row adds at most 1024 per block to the 8 lanes: sum it before moving on.
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), diff);
    for (int32_t lane : lanes) d += lane;
  }
  return d;
}
