// The fast luma kernels give the results of their scalar references on random planes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/FrameUtils.h"
#include "core/LumaKernels.h"
#include "platform/Clip.h"
#include "tests/shots/SeededRandom.h"

namespace {

// Odd sizes, sizes around the vector widths and the 255-step byte counters, a full picture.
const size_t kSizes[] = {0, 1, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 255, 1000, 4097, 32 * 255 + 33, 720 * 576 + 3};

struct Tier {
  const char* name;
  const LumaKernelTable* table;
};

// A tier whose getter returns null is left out, so each table handed on can be called without a
// check. With neither tier available the loops over Tiers() compare nothing and the tests still
// pass.
std::vector<Tier> Tiers() {
  std::vector<Tier> tiers;
  if (const LumaKernelTable* t = LumaKernelsSse2()) tiers.push_back({"sse2", t});
  if (const LumaKernelTable* t = LumaKernelsAvx2()) tiers.push_back({"avx2", t});
  return tiers;
}

// A heap copy of exactly n bytes, so a tier reading past the end is caught by the sanitizer build.
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& bytes) {
  // Empty input still gets one byte, so the kernels receive a pointer to real storage for n = 0
  // too.
  auto copy = std::make_unique<uint8_t[]>(bytes.size() + (bytes.empty() ? 1 : 0));
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return copy;
}

TEST(LumaKernels, TiersMatchTheScalarReference) {
  std::printf("luma kernels use %s\n", LumaKernelTier());
  std::mt19937 rng(TestSeed());
  for (size_t n : kSizes) {
    for (int kind = 0; kind < kPlaneKinds; ++kind) {
      SCOPED_TRACE("n " + std::to_string(n) + " kind " + std::to_string(kind));
      // Two bytes go in for each byte that comes out, hence 2 * n, and both values of first run on
      // the same frame.
      const auto frame = Exact(RandomPlane(rng, 2 * n, kind));
      const auto plane = Exact(RandomPlane(rng, n, kind));
      for (int first = 0; first < 2; ++first) {
        std::vector<uint8_t> expected(n), actual(n);
        DeinterleaveLumaScalar(frame.get(), expected.data(), n, first);
        for (const Tier& tier : Tiers()) {
          // Refilled for each tier, so a byte that one leaves unwritten can't pass on the result
          // of the tier before it.
          std::fill(actual.begin(), actual.end(), 0x55);
          tier.table->deinterleave(frame.get(), actual.data(), n, first);
          EXPECT_EQ(actual, expected) << tier.name << " first " << first;
        }
      }
      {
        // Sums added to what the counters held already.
        uint64_t sum = 7, spread = 3;
        AddByteSumsScalar(plane.get(), n, sum, spread);
        for (const Tier& tier : Tiers()) {
          uint64_t s = 7, d = 3;
          tier.table->byteSums(plane.get(), n, s, d);
          EXPECT_EQ(s, sum) << tier.name;
          EXPECT_EQ(d, spread) << tier.name;
        }
      }
      for (int value : {0, 24, 254, 255}) {
        // At most n bytes can count, so a limit of n never cuts the count short and all is the
        // full count.
        const size_t all = CountAboveUpToScalar(plane.get(), n, uint8_t(value), n);
        // The limits lie at, below and just past the full count: with all = 10 they are 0, 1, 5,
        // 10, 11 and n. A tier that stops early must still return the same number as the
        // reference.
        for (size_t enough : {size_t(0), size_t(1), all / 2, all, all + 1, n}) {
          const size_t expected = CountAboveUpToScalar(plane.get(), n, uint8_t(value), enough);
          for (const Tier& tier : Tiers())
            EXPECT_EQ(tier.table->countAboveUpTo(plane.get(), n, uint8_t(value), enough), expected)
                << tier.name << " value " << value << " enough " << enough;
        }
      }
    }
  }
}

TEST(LumaKernels, FastHistogramAndBlackTestMatchTheReference) {
  std::mt19937 rng(TestSeed());
  // Counts the planes the reference calls black. Without any, a fast test that always answered
  // false would pass.
  int black = 0;
  for (size_t n : kSizes) {
    for (int kind = 0; kind < 3 * kPlaneKinds; ++kind) {
      SCOPED_TRACE("n " + std::to_string(n) + " kind " + std::to_string(kind));
      const auto plane = Exact(RandomPlane(rng, n, kind));
      // Neither array is initialised, so each histogram function must write all 256 bins, also for
      // n = 0. Since actual is reused, a tier that added to it instead of overwriting would fail.
      uint32_t expected[256], actual[256];
      LumaHistogramScalar(plane.get(), n, expected);
      LumaHistogramPartials(plane.get(), n, actual);
      EXPECT_TRUE(std::equal(expected, expected + 256, actual)) << "partials";
      for (const Tier& tier : Tiers()) {
        tier.table->histogram(plane.get(), n, actual);
        EXPECT_TRUE(std::equal(expected, expected + 256, actual)) << tier.name;
      }
      const bool reference = IsBlackPlaneScalar(plane.get(), n);
      EXPECT_EQ(IsBlackPlane(plane.get(), n), reference);
      black += reference;
    }
  }
  EXPECT_GT(black, 10) << "the random planes should hold black ones too";
}

// A picture's look from planes with padded rows: the padding is never read as picture.
TEST(FrameLook, LumaColourAndTint) {
  const int width = 35, height = 9, stride = 48;
  // The padding differs from the picture in all three planes. Averaging whole luma rows would give
  // (35 * 100 + 13 * 255) / 48, about 142 instead of 100.
  std::vector<uint8_t> y(size_t(stride) * height, 255), u(size_t(stride) * 5, 255), v(size_t(stride) * 5, 0);
  for (int row = 0; row < height; ++row) std::fill_n(y.begin() + row * stride, width, uint8_t(100));
  for (int row = 0; row < 5; ++row) {
    std::fill_n(u.begin() + row * stride, 18, uint8_t(150));
    std::fill_n(v.begin() + row * stride, 18, uint8_t(90));
  }
  // The chroma size is the luma size halved and rounded up: 35 x 9 gives 18 x 5.
  const ChromaView chroma{{u.data(), stride}, {v.data(), stride}, 18, 5};
  const FrameLook look = MeasureLook({y.data(), stride}, width, height, chroma);
  EXPECT_EQ(look.luma, 100.0f);
  // Tint is measured from the neutral 128: 150 - 128 = 22 and 90 - 128 = -38. Colour adds the
  // absolute values, 60, so opposite signs don't cancel.
  EXPECT_EQ(look.colour, 22.0f + 38.0f);
  EXPECT_EQ(look.u, 22.0f);
  EXPECT_EQ(look.v, -38.0f);
  // Without chroma planes the luma is still measured, and NaN marks the colour values as unknown,
  // where 0 would mean a true grey.
  const FrameLook grey = MeasureLook({y.data(), stride}, width, height, ChromaView{});
  EXPECT_EQ(grey.luma, 100.0f);
  EXPECT_TRUE(std::isnan(grey.colour) && std::isnan(grey.u) && std::isnan(grey.v));
  EXPECT_TRUE(std::isnan(MeasureLook({}, 0, 0, ChromaView{}).luma));
}

}  // namespace
