// Luma extraction, quarter planes, the black-frame test and the progress bar.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "core/FrameUtils.h"
#include "tests/support/MemorySource.h"
#include "mediatypes/tzColorType.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One row of the table: `frame` holds the stored bytes in the layout of `colorType`, `luma` the
// plane expected from them. The output buffer takes its size from `luma`, so a row must list all
// width * height values.
struct ExtractCase {
  const char* name;
  int colorType, width, height;
  Bytes frame;
  Bytes luma;
};

// Grey value of a B,G,R pixel.
uint8_t Grey(int b, int g, int r) { return uint8_t((77 * r + 150 * g + 29 * b + 128) >> 8); }

// In the bottom-up case the first stored row is red, (77 * 255 + 128) >> 8 = 77, and the second
// white, 255. The expected plane is therefore {255, 77}: rows swapped, and the padding bytes 0xEE
// absent.
TEST(ExtractLuma, EveryColourTypeGivesTopDownLuma) {
  const ExtractCase cases[] = {
      {"YUY2 4x1", tzColorType::YUY2, 4, 1, {10, 1, 11, 2, 12, 3, 13, 4}, {10, 11, 12, 13}},
      {"UYVY 2x1", tzColorType::UYVY, 2, 1, {1, 10, 2, 11}, {10, 11}},
      {"YV12 2x2", tzColorType::YV12, 2, 2, {1, 2, 3, 4, 99, 98}, {1, 2, 3, 4}},
      {"Y 3x1", tzColorType::Y, 3, 1, {7, 8, 9}, {7, 8, 9}},
      // RGB24 of width 1: rows padded from 3 to 4 bytes; the bottom row comes first.
      {"RGB24 1x2 bottom-up",
       tzColorType::RGB24,
       1,
       2,
       {0, 0, 255, 0xEE, 255, 255, 255, 0xEE},
       {255, Grey(0, 0, 255)}},
      {"RGB32 2x1", tzColorType::RGB32, 2, 1, {255, 0, 0, 9, 0, 255, 0, 9}, {Grey(255, 0, 0), Grey(0, 255, 0)}},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler 0x55 occurs in none of the expected planes, so a pixel left unwritten shows up as
    // a mismatch.
    Bytes plane(c.luma.size(), 0x55);
    ASSERT_TRUE(ExtractLumaOfType(c.colorType, plane.data(), c.frame.data(), c.width, c.height));
    EXPECT_EQ(plane, c.luma);
  }
}

// No colour type is passed here, so it has to come from the source attached to the analyzer.
// Taking the bytes as UYVY would give 1, 2, 3, 4 instead. The painter is empty because the frame
// is handed over directly.
TEST(ExtractLuma, UsesTheColourTypeOfTheAnalyzersSource) {
  MemorySource source(4, 1, 1, tzColorType::YUY2, [](int, uint8_t*, int, int) {});
  RecordingAnalyzer analyzer;
  analyzer.UseSource(&source);
  const Bytes frame = {10, 1, 11, 2, 12, 3, 13, 4};
  Bytes plane(4, 0);
  ExtractLuma(analyzer, plane.data(), frame.data(), 4, 1);
  EXPECT_EQ(plane, (Bytes{10, 11, 12, 13}));
}

// A refused type must return false before anything is written: the frame holds only 7s and the
// plane only 0x55, and the plane has to come back unchanged.
TEST(ExtractLuma, TypeWithoutLumaLeavesThePlaneAlone) {
  const Bytes frame(64, 7);
  Bytes plane(4, 0x55);
  EXPECT_FALSE(ExtractLumaOfType(tzColorType::YUV10, plane.data(), frame.data(), 2, 2));
  EXPECT_EQ(plane, Bytes(4, 0x55));
}

TEST(DownsampleLuma, TruncatedMeanOfEachBlockDropsOddEdges) {
  // 5x3: the quarter plane is 2x1; column 4 and row 2 are not used.
  const Bytes frame = {
      0, 1, 2, 2, 200,  //
      0, 2, 4, 5, 200,  //
      9, 9, 9, 9, 9,
  };
  // One byte more than the 2x1 result needs; it must keep its 0x55, which shows that the odd
  // column yields no third pixel. The first block sums to 3, so rounding to the nearest value
  // would give 1 where truncation gives 0.
  Bytes quarter(3, 0x55);
  DownsampleLuma(5, 3, frame.data(), quarter.data());
  EXPECT_EQ(quarter, (Bytes{0 /* 3 >> 2 */, 3 /* 13 >> 2 */, 0x55}));
}

// The planar and packed YUV rows expect 3 bytes per pixel, more than either format fills. RGB24 at
// width 720 needs no padding, as 2160 is a multiple of 4, and a width of zero gives zero bytes.
TEST(FrameBufferBytes, HoldsEveryLayout) {
  struct Case {
    int colorType, width, height;
    size_t bytes;
  } cases[] = {
      {tzColorType::YV12, 720, 576, 3 * 720 * 576},
      {tzColorType::YUY2, 720, 576, 3 * 720 * 576},
      {tzColorType::RGB32, 720, 576, 4 * 720 * 576},
      {tzColorType::RGB24, 1, 3, 4 * 3},  // rows of 3 bytes padded to 4
      {tzColorType::RGB24, 720, 576, 3 * 720 * 576},
      {tzColorType::YUV10, 7, 1, 32},
      {tzColorType::YV12, 0, 576, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameBufferBytes(c.colorType, c.width, c.height), c.bytes) << c.colorType;
}

// A plane of n pixels: `counts` pairs of (luma, pixels), the rest at `fill`.
Bytes Plane(size_t n, std::initializer_list<std::pair<int, size_t>> counts, int fill = 200) {
  Bytes plane(n, uint8_t(fill));
  size_t at = 0;
  // The runs are laid one after another from the start of the plane. Nothing checks their total,
  // so the pixel counts must not add up to more than n.
  for (auto [value, pixels] : counts) {
    std::memset(plane.data() + at, value, pixels);
    at += pixels;
  }
  return plane;
}

// Cycles through `values` consecutive greys from `first`, so Spread(800, 16, 8) holds 100 pixels
// of each grey 16 to 23. `values` must not be zero, as it is the divisor.
Bytes Spread(size_t n, int first, int values) {
  Bytes plane(n);
  for (size_t i = 0; i < n; ++i) plane[i] = uint8_t(first + int(i % values));
  return plane;
}

struct BlackCase {
  const char* name;
  int width, height;
  Bytes plane;
  bool black;
};

// The cases pin the limits from both sides. 95 of 100 pixels are too few and 96 enough. Six
// equally frequent greys pass, but of eight a window of six would hold only 75 %. Greys of 25 and
// up do not count: 50 pixels at 24 and 46 at 25 make 96, yet the frame is not black.
TEST(IsBlackFrame, WindowAroundThePeak) {
  const BlackCase cases[] = {
      {"all 16", 64, 36, Plane(64 * 36, {{16, 64 * 36}}), true},
      {"all 30", 64, 36, Plane(64 * 36, {{30, 64 * 36}}), false},
      {"all 24", 10, 10, Plane(100, {{24, 100}}), true},
      {"all 25", 10, 10, Plane(100, {{25, 100}}), false},
      {"all 0", 10, 10, Plane(100, {{0, 100}}), true},
      {"spread over 16..23", 80, 10, Spread(800, 16, 8), false},
      {"spread over 16..21 (six values)", 60, 10, Spread(600, 16, 6), true},
      {"96 % at 20", 100, 10, Plane(1000, {{20, 960}}), true},
      {"94 % at 20", 100, 10, Plane(1000, {{20, 940}}), false},
      {"95 of 100 at 20", 10, 10, Plane(100, {{20, 95}}), false},
      {"96 of 100 at 20", 10, 10, Plane(100, {{20, 96}}), true},
      {"neighbours 20 and 21", 10, 10, Plane(100, {{20, 48}, {21, 48}}, 100), true},
      {"window ends at 25", 10, 10, Plane(100, {{24, 50}, {25, 46}}, 100), false},
      // Equal (empty) neighbours grow the window downwards, away from the pixels at 22.
      {"grows down on equal neighbours", 10, 10, Plane(100, {{20, 48}, {22, 48}}, 100), false},
      {"width below 2", 1, 1, Plane(1, {{16, 1}}), true},
  };
  for (const BlackCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.width, c.height, 1, tzColorType::YV12, [](int, uint8_t*, int, int) {});
    RecordingAnalyzer analyzer;
    analyzer.UseSource(&source);
    // IsBlackFrame receives a bare pointer and no length, so a plane shorter than the source's
    // picture would be read past its end; the assertion stops the test first.
    ASSERT_EQ(c.plane.size(), size_t(c.width) * c.height);
    EXPECT_EQ(IsBlackFrame(analyzer, c.plane.data()), c.black);
  }
}

// Each side is halved and rounded down before multiplying: 5x5 gives 2 * 2 = 4 pixels and 7x3
// gives 3 * 1 = 3. Width 1 halves to 0, and a quarter plane without pixels is expected not to be
// black.
TEST(IsBlackFrame, QuarterModeLooksAtExactlyTheQuarterPlane) {
  struct Case {
    int width, height;
    size_t quarterPixels;
  } cases[] = {{720, 576, 360 * 288}, {5, 5, 4}, {7, 3, 3}, {1, 9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    MemorySource source(c.width, c.height, 1, tzColorType::YV12, [](int, uint8_t*, int, int) {});
    RecordingAnalyzer analyzer;
    analyzer.UseSource(&source);
    analyzer.settings.quaterframesd = true;
    // A black quarter plane in a heap block of exactly its size, so a read past it is caught
    // by the sanitizer build; the plain build sees a bright neighbour right after it.
    std::vector<uint8_t> storage(c.quarterPixels + 8, 255);
    std::memset(storage.data(), 16, c.quarterPixels);
    auto exact = std::make_unique<uint8_t[]>(c.quarterPixels ? c.quarterPixels : 1);
    std::memcpy(exact.get(), storage.data(), c.quarterPixels);
    // At 5x5, reading a single bright neighbour would leave 4 of 5 pixels dark, 80 %, and turn the
    // result to false.
    EXPECT_EQ(IsBlackFrame(analyzer, storage.data()), c.quarterPixels > 0);
    EXPECT_EQ(IsBlackFrame(analyzer, exact.get()), c.quarterPixels > 0);
  }
}

// Runs a bar from `from` to `last` inclusive and returns what it printed. Capturing starts before
// Reset, so output from there would count too.
std::string CaptureBar(int last, int from) {
  ProgressBar bar;
  testing::internal::CaptureStdout();
  bar.Reset(last);
  for (int i = from; i <= last; ++i) bar.Update(i);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The number of marks must not depend on the number of items: with `last` 1 the single step from 0
// to 1 has to print all 78, while with 1000 most updates print none.
TEST(ProgressBar, SeventyEightMarksAndOneLineFeed) {
  struct Case {
    int last, from;
    std::string output;
  } cases[] = {
      {1000, 1, std::string(78, '#') + "\n"},
      {1000, 0, std::string(78, '#') + "\n"},
      {1, 0, std::string(78, '#') + "\n"},
      {99, 1, std::string(78, '#') + "\n"},
      {0, 0, ""},  // a single item: 0 / 0 prints nothing
  };
  for (const auto& c : cases) EXPECT_EQ(CaptureBar(c.last, c.from), c.output) << "last " << c.last;
}

TEST(ProgressBar, NothingBeforeTheFirstMark) {
  ProgressBar bar;
  testing::internal::CaptureStdout();
  bar.Reset(1000);
  for (int i = 0; i <= 12; ++i) bar.Update(i);  // 12 / 1000 < 0.0125
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The same bar carries on under a new capture, so only the output of the next update is seen: 13
  // / 1000 = 0.013 is past 0.0125 and brings exactly one mark.
  testing::internal::CaptureStdout();
  bar.Update(13);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "#");
}

}  // namespace
