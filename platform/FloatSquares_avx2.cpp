// The sum of clamped squares of AudioLevels with 256-bit vectors: one register holds the four
// partial sums, sample i in lane i % 4, each added in the order of the scalar reference.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

double FloatSquaresAvx2Kernel(const float* v, size_t n) {
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d sum = _mm256_setzero_pd();
  auto square = [&](__m128 x) {
    const __m256d d = _mm256_cvtps_pd(x);
    // x * x is NaN where x is: the ordered-compare mask turns it into 0 after the minimum.
    return _mm256_and_pd(_mm256_min_pd(_mm256_mul_pd(d, d), one), _mm256_cmp_pd(d, d, _CMP_ORD_Q));
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d first = square(_mm_loadu_ps(v + i));
    const __m256d second = square(_mm_loadu_ps(v + i + 4));
    sum = _mm256_add_pd(_mm256_add_pd(sum, first), second);
  }
  if (i + 4 <= n) {
    sum = _mm256_add_pd(sum, square(_mm_loadu_ps(v + i)));
    i += 4;
  }
  alignas(32) double lane[4];
  _mm256_store_pd(lane, sum);
  for (; i < n; ++i) {
    const double x = double(v[i]);
    lane[i % 4] += x == x ? std::min(x * x, 1.0) : 0.0;
  }
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}
