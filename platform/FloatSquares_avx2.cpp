// The sum of clamped squares of AudioLevels with 256-bit vectors: one register holds the four
// partial sums, sample i in lane i % 4, each added in the order of the scalar reference.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

namespace {

// clamp(x)^2 for four samples, NaN where a sample is NaN (minpd hands on its second operand
// when either is NaN), or 0 there when `masked`.
template <bool masked>
__m256d Squares(__m128 x) {
  const __m256d d = _mm256_cvtps_pd(x);
  const __m256d square = _mm256_min_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(d, d));
  if (!masked) return square;
  return _mm256_and_pd(square, _mm256_cmp_pd(d, d, _CMP_ORD_Q));
}

template <bool masked>
double Sum(const float* v, size_t n) {
  __m256d sum = _mm256_setzero_pd();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d first = Squares<masked>(_mm_loadu_ps(v + i));
    const __m256d second = Squares<masked>(_mm_loadu_ps(v + i + 4));
    sum = _mm256_add_pd(_mm256_add_pd(sum, first), second);
  }
  if (i + 4 <= n) {
    sum = _mm256_add_pd(sum, Squares<masked>(_mm_loadu_ps(v + i)));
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

}  // namespace

// Decoded audio holds no NaN but where a stream is damaged: the sum without the mask is
// NaN exactly then, and is made again with it.
double FloatSquaresAvx2Kernel(const float* v, size_t n) {
  const double sum = Sum<false>(v, n);
  return sum == sum ? sum : Sum<true>(v, n);
}
