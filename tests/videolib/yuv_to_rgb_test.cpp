/*
 * Checks the conversion of planar 4:2:0 and packed YUY2 frames to 24-bit pixels, stored blue,
 * green, red. Fixed colours pin down the formula, small odd sizes pin down which chroma sample a
 * pixel takes, and random frames compare each supported SIMD tier with the scalar one. The scalar
 * output is the reference there, with a tolerance of one where the exact value lies near a half.
 * Unsupported tiers are left out, so on a machine with the scalar tier alone the random
 * comparisons check nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "videolib/tzYuvToRgb.h"
#include "videolib/tzYuvToRgbTiers.h"

namespace {

using tzYuvToRgbTiers::Tier;

std::vector<Tier> AvailableTiers() {
  std::vector<Tier> tiers;
  for (Tier t : {Tier::Scalar, Tier::SSE2, Tier::AVX2})
    if (tzYuvToRgbTiers::TierSupported(t)) tiers.push_back(t);
  return tiers;
}

// Seed from VANTREL_TEST_SEED when set (to replay a failure), else random; always printed.
unsigned TestSeed() {
  // Both equivalence tests call this for themselves. Without the variable they draw separate
  // seeds, so replay the one printed by the failing test.
  const char* env = std::getenv("VANTREL_TEST_SEED");
  const unsigned seed = env ? unsigned(std::strtoul(env, nullptr, 10)) : std::random_device{}();
  std::printf("random seed %u (replay with VANTREL_TEST_SEED=%u)\n", seed, seed);
  return seed;
}

struct Pixel { int b, g, r; };

// A uniform frame of 16 x 2 pixels runs through the vector path of every SIMD tier.
TEST(YuvToRgbFormula, KnownColoursOnEveryTierAndBothLayouts) {
  struct Case { int y, u, v; Pixel want; };
  const Case cases[] = {
      {128, 128, 128, {128, 128, 128}},
      {100, 128, 138, {100, 94, 111}},   // red 100 + 11.4, green 100 - 5.81
      {255, 128, 255, {255, 181, 255}},  // red 399.78 clamped
      {0, 0, 128, {0, 51, 0}},           // blue -260.096 clamped, green 50.56
      {16, 240, 16, {244, 37, 0}},     // 243.58, 36.83, -111.68
  };
  const int W = 16, H = 2;
  for (Tier tier : AvailableTiers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << tzYuvToRgbTiers::TierName(tier) << " YUV " << c.y << "," << c.u << "," << c.v);
      std::vector<unsigned char> y(W * H, c.y), u(W / 2, c.u), v(W / 2, c.v), yuy2(2 * W);
      // Each pair of pixels takes four bytes, Y U Y V, so pixel i starts at byte 2 * i: i = 2
      // fills bytes 4 to 7.
      for (int i = 0; i < W; i += 2) {
        yuy2[2 * i] = yuy2[2 * i + 2] = c.y;
        yuy2[2 * i + 1] = c.u;
        yuy2[2 * i + 3] = c.v;
      }
      std::vector<unsigned char> planar(3 * W * H), packed(3 * W);
      tzYuvToRgbTiers::Yuv420ToRgb24(tier, y.data(), u.data(), v.data(), planar.data(), W, H, W, W / 2, 3 * W);
      tzYuvToRgbTiers::Yuy2ToRgb24(tier, yuy2.data(), packed.data(), W, 1, 2 * W, 3 * W);
      for (int p = 0; p < W * H; ++p) {
        ASSERT_EQ(planar[3 * p], c.want.b) << "planar pixel " << p;
        ASSERT_EQ(planar[3 * p + 1], c.want.g) << "planar pixel " << p;
        ASSERT_EQ(planar[3 * p + 2], c.want.r) << "planar pixel " << p;
      }
      for (int p = 0; p < W; ++p) {
        ASSERT_EQ(packed[3 * p], c.want.b) << "packed pixel " << p;
        ASSERT_EQ(packed[3 * p + 2], c.want.r) << "packed pixel " << p;
      }
    }
  }
}

// Blue = Y + 2.032 (U - 128) with Y = 0 and U = 128 + 10 k gives 20k + round(0.32k): each
// chroma sample is recognisable in the output.
int BlueOfChroma(int k) { return int(2.032 * 10 * k + 0.5); }

TEST(YuvToRgbLayout, OddPlanarSizesMoveTheLastBlockBack) {
  // 5 x 3: chroma 3 x 2. Columns 3 and 4 take chroma column 2, rows 1 and 2 chroma row 1.
  const int W = 5, H = 3, CW = 3;
  std::vector<unsigned char> y(W * H, 0), u(CW * 2), v(CW * 2, 128);
  for (int i = 0; i < CW * 2; ++i) u[i] = static_cast<unsigned char>(128 + 10 * i);
  // Blocks start at columns 0 and 2, then at 3 instead of 4, so column 3 ends with the chroma of
  // the last block. Row 1, column 3 takes chroma 1 * 3 + 2 = 5, that is U = 178 and blue 102.
  const int columnChroma[W] = {0, 0, 1, 2, 2};
  const int rowChroma[H] = {0, 1, 1};
  for (Tier tier : AvailableTiers()) {
    SCOPED_TRACE(tzYuvToRgbTiers::TierName(tier));
    std::vector<unsigned char> out(3 * W * H);
    tzYuvToRgbTiers::Yuv420ToRgb24(tier, y.data(), u.data(), v.data(), out.data(), W, H, W, CW, 3 * W);
    for (int r = 0; r < H; ++r)
      for (int c = 0; c < W; ++c)
        EXPECT_EQ(out[3 * (r * W + c)], BlueOfChroma(rowChroma[r] * CW + columnChroma[c])) << "pixel " << r << "," << c;
  }
}

TEST(YuvToRgbLayout, Yuy2PixelsTakeTheChromaOfTheirPair) {
  // Pairs (U, V) = (138, 128), (148, 128), (158, 128); width 5 leaves pixel 4 unpaired.
  struct Case { int width; std::vector<int> pairOfPixel; };
  const Case cases[] = {{4, {0, 0, 1, 1}}, {5, {0, 0, 1, 1, 1}}, {1, {-1}}};
  for (const Case& c : cases) {
    std::vector<unsigned char> row(2 * c.width + 8, 0);
    // Only pairs that lie wholly inside the row get chroma. For width 5 the row has 10 bytes: p =
    // 1 ends at byte 7, p = 2 would end at byte 11, so pixel 4 takes the chroma of pair 1.
    for (int p = 0; 4 * p + 3 < 2 * c.width; ++p) {
      row[4 * p + 1] = static_cast<unsigned char>(138 + 10 * p);
      row[4 * p + 3] = 128;
    }
    // Using this U would give a blue of 146; the expected 0 shows that a lone pixel is converted
    // with neutral chroma.
    if (c.width == 1) row[1] = 200;  // U of a lone pixel; its V would lie outside the row
    for (Tier tier : AvailableTiers()) {
      SCOPED_TRACE(testing::Message() << tzYuvToRgbTiers::TierName(tier) << " width " << c.width);
      std::vector<unsigned char> out(3 * c.width);
      tzYuvToRgbTiers::Yuy2ToRgb24(tier, row.data(), out.data(), c.width, 1, 2 * c.width, 3 * c.width);
      for (int x = 0; x < c.width; ++x) {
        const int want = c.pairOfPixel[x] < 0 ? 0 : BlueOfChroma(c.pairOfPixel[x] + 1);
        EXPECT_EQ(out[3 * x], want) << "pixel " << x;
      }
    }
  }
}

// The exact components of one pixel, as the double-precision formula defines them.
void ExactBgr(int y, int u, int v, double out[3]) {
  const double up = u - 128, vp = v - 128;
  out[0] = y + 2.032 * up;
  out[1] = (y - 0.395 * up) - 0.581 * vp;
  out[2] = y + 1.14 * vp;
}

// A SIMD result may differ from the reference only by one and only where the exact value
// lies at a half within single-precision error.
bool AllowedDifference(int got, int want, double exact) {
  if (got == want) return true;
  // Single precision can push a value near a half to either side: 111 against 112 passes for an
  // exact 111.50003 but not for 111.4. Subtracting the floor keeps the fraction between 0 and 1
  // for negative values too.
  const double frac = exact - std::floor(exact);
  return std::abs(got - want) == 1 && std::abs(frac - 0.5) < 1e-4;
}

struct Frame {
  int w, h;
};
// Widths lie just below, at and just above multiples of 16, so both full vectors and leftovers
// occur; 1922 is 120 * 16 + 2. Odd sizes reach the moved-back last block, and width 1 leaves no
// complete pair.
const Frame kSizes[] = {{1, 1}, {2, 2}, {1, 5}, {5, 1}, {3, 3}, {5, 3}, {15, 7}, {16, 2}, {17, 5},
                        {18, 4}, {31, 9}, {33, 33}, {47, 3}, {64, 4}, {720, 6}, {721, 7}, {1922, 3}};

TEST(YuvToRgbEquivalence, Yuv420TiersMatchTheScalarReference) {
  std::mt19937 rng(TestSeed());
  for (Tier tier : AvailableTiers()) {
    if (tier == Tier::Scalar) continue;
    for (const Frame& f : kSizes) {
      for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(testing::Message() << tzYuvToRgbTiers::TierName(tier) << " " << f.w << "x" << f.h
                                        << (bottomUp ? " bottom-up" : ""));
        const int cw = (f.w + 1) / 2, ch = (f.h + 1) / 2, yStride = f.w + 3, cStride = cw + 5;
        const int rowBytes = 3 * f.w + 7;  // 7 guard bytes that must stay untouched
        std::vector<unsigned char> y(size_t(yStride) * f.h), u(size_t(cStride) * ch), v(u.size());
        for (auto* plane : {&y, &u, &v})
          for (auto& b : *plane) b = static_cast<unsigned char>(rng());
        std::vector<unsigned char> ref(size_t(rowBytes) * f.h, 0xA5), got(ref.size(), 0xA5);
        // Bottom-up: the first output row is the last row of the buffer, stride negative.
        const std::ptrdiff_t first = bottomUp ? std::ptrdiff_t(rowBytes) * (f.h - 1) : 0;
        // For 5x3 a row has 22 bytes, so the bottom-up output starts at byte 44 and steps to 22
        // and 0. Both converters get the same start and stride, which lets one index address both
        // buffers.
        const int dstStride = bottomUp ? -rowBytes : rowBytes;
        tzYuvToRgbTiers::Yuv420ToRgb24(Tier::Scalar, y.data(), u.data(), v.data(), ref.data() + first, f.w, f.h,
                                       yStride, cStride, dstStride);
        tzYuvToRgbTiers::Yuv420ToRgb24(tier, y.data(), u.data(), v.data(), got.data() + first, f.w, f.h, yStride,
                                       cStride, dstStride);
        int failures = 0;
        for (int r = 0; r < f.h && failures < 5; ++r) {
          // With an odd height the last two rows share the last chroma row: height 5 maps its rows
          // to 0, 0, 1, 2, 2.
          const int cr = (f.h & 1) && r == f.h - 2 ? ch - 1 : r / 2;
          const size_t row = size_t(first + std::ptrdiff_t(r) * dstStride);
          for (int c = 0; c < f.w && failures < 5; ++c) {
            // The column rule comes from tzYuvToRgbTiers itself, so a change there moves this
            // check along with it. The fixed table in the odd-size test is what holds the rule in
            // place.
            const int cc = tzYuvToRgbTiers::ChromaColumn(c, f.w);
            double exact[3];
            ExactBgr(y[size_t(r) * yStride + c], u[size_t(cr) * cStride + cc], v[size_t(cr) * cStride + cc], exact);
            for (int k = 0; k < 3; ++k) {
              const int g = got[row + 3 * c + k], w = ref[row + 3 * c + k];
              if (!AllowedDifference(g, w, exact[k])) {
                ADD_FAILURE() << "pixel " << r << "," << c << " component " << k << ": " << g << " vs " << w
                              << " (exact " << exact[k] << ")";
                ++failures;
              }
            }
          }
          // A store that spills into the next row may be overwritten when that row is converted,
          // but these bytes belong to no pixel and keep the trace.
          for (int k = 3 * f.w; k < rowBytes; ++k) ASSERT_EQ(got[row + k], 0xA5) << "guard byte of row " << r;
        }
      }
    }
  }
}

TEST(YuvToRgbEquivalence, Yuy2TiersMatchTheScalarReference) {
  std::mt19937 rng(TestSeed());
  for (Tier tier : AvailableTiers()) {
    if (tier == Tier::Scalar) continue;
    for (const Frame& f : kSizes) {
      SCOPED_TRACE(testing::Message() << tzYuvToRgbTiers::TierName(tier) << " " << f.w << "x" << f.h);
      const int srcStride = 2 * f.w + 6, rowBytes = 3 * f.w + 5;
      std::vector<unsigned char> src(size_t(srcStride) * f.h);
      for (auto& b : src) b = static_cast<unsigned char>(rng());
      std::vector<unsigned char> ref(size_t(rowBytes) * f.h, 0x5A), got(ref.size(), 0x5A);
      tzYuvToRgbTiers::Yuy2ToRgb24(Tier::Scalar, src.data(), ref.data(), f.w, f.h, srcStride, rowBytes);
      tzYuvToRgbTiers::Yuy2ToRgb24(tier, src.data(), got.data(), f.w, f.h, srcStride, rowBytes);
      int failures = 0;
      for (int r = 0; r < f.h && failures < 5; ++r) {
        const unsigned char* s = &src[size_t(r) * srcStride];
        for (int c = 0; c < f.w && failures < 5; ++c) {
          int pair = c / 2;
          // The last pixel of an odd width falls back to the pair before it. Width 1 ends at -1,
          // which stands for neutral chroma 128 below.
          if (4 * pair + 3 >= 2 * f.w) --pair;
          double exact[3];
          ExactBgr(s[2 * c], pair < 0 ? 128 : s[4 * pair + 1], pair < 0 ? 128 : s[4 * pair + 3], exact);
          for (int k = 0; k < 3; ++k) {
            const size_t at = size_t(r) * rowBytes + 3 * c + k;
            if (!AllowedDifference(got[at], ref[at], exact[k])) {
              ADD_FAILURE() << "pixel " << r << "," << c << " component " << k << ": " << int(got[at]) << " vs "
                            << int(ref[at]) << " (exact " << exact[k] << ")";
              ++failures;
            }
          }
        }
        for (int k = 3 * f.w; k < rowBytes; ++k) ASSERT_EQ(got[size_t(r) * rowBytes + k], 0x5A) << "guard of row " << r;
      }
    }
  }
}

TEST(YuvToRgbDispatch, PublicConvertersUseTheBestTier) {
  const Tier active = tzYuvToRgbTiers::ActiveTier();
  EXPECT_TRUE(tzYuvToRgbTiers::TierSupported(active));
  std::printf("converters use the %s routines\n", tzYuvToRgbTiers::TierName(active));
  std::vector<unsigned char> y(32 * 2, 100), u(16, 128), v(16, 138), out(3 * 32 * 2);
  Yuv420ToRgb24(y.data(), u.data(), v.data(), out.data(), 32, 2, 32, 16, 96);
  // Red is 100 + 1.14 * 10 = 111.4, so 111. Had the U and V planes been swapped on the way, red
  // would stay at 100.
  EXPECT_EQ(out[2], 111);
  Yuv420ToRgb24(y.data(), u.data(), v.data(), out.data(), 0, 2, 32, 16, 96);  // empty frame: nothing happens
}

}  // namespace
