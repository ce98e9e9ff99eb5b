/*
 * Compares the padded frame buffer with layouts that the tests work out for themselves. Configure
 * fixes the geometry, Import copies a plain frame into the padded buffer and fills the margins
 * from the edge pixels, and Export copies the visible part back out. Sizes and geometry are
 * checked against fixed tables, while the broad import and export tests feed random bytes from a
 * printed seed. The last tests read through a MemorySource and expect the same pixels as a plain
 * read followed by Import.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <vector>

#include "mediatypes/tzColorType.h"
#include "tests/support/MemorySource.h"
#include "videolib/tzFrameObjectIO.h"
#include "videolib/tzVideoFrame.h"

namespace {

// Seed from VANTREL_TEST_SEED when set (to replay a failure), else random; always printed.
unsigned TestSeed() {
  const char* env = std::getenv("VANTREL_TEST_SEED");
  const unsigned seed = env ? unsigned(std::strtoul(env, nullptr, 10)) : std::random_device{}();
  std::printf("random seed %u (replay with VANTREL_TEST_SEED=%u)\n", seed, seed);
  return seed;
}

TEST(SizeRules, RowBytesBytesPerPixelAndFrameBytes) {
  struct Case { int type, w, row, bpp, frame16x2; };
  // Rows of RGB24 round up to 4 bytes (5 pixels: 15 to 16) and rows of RGB32 to 8 (20 to 24).
  // YUV10 takes 16 bytes per started group of 6 pixels, so 7 pixels need 32. Planar types report
  // the luma row alone. Each frame size equals 16 * 2 * bytes per pixel, hence 64 for YV12
  // although its samples fill only 48.
  const Case cases[] = {
      {tzColorType::RGB24, 5, 16, 3, 96},   {tzColorType::RGB24, 4, 12, 3, 96},
      {tzColorType::RGB32, 5, 24, 4, 128},  {tzColorType::RGB32, 2, 8, 4, 128},
      {tzColorType::YUV, 5, 5, 3, 96},      {10, 5, 5, 3, 96},
      {tzColorType::YUY2, 5, 10, 2, 64},    {tzColorType::UYVY, 5, 10, 2, 64},
      {tzColorType::YV12, 5, 5, 2, 64},     {tzColorType::IYUV, 5, 5, 2, 64},
      {tzColorType::Y, 5, 5, 1, 32},        {tzColorType::YV16, 5, 5, 2, 64},
      {tzColorType::YUV10, 1920, 5120, 3, 2 * 48}, {tzColorType::YUV10, 7, 32, 3, 2 * 48},
      {tzColorType::Type14, 5, 20, 4, 128}, {99, 5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " width " << c.w);
    EXPECT_EQ(RowBytes(c.type, c.w), c.row);
    EXPECT_EQ(BytesPerPixel(c.type), c.bpp);
    EXPECT_EQ(FrameBytes(c.type, 16, 2), c.frame16x2);
  }
}

TEST(VideoFrameConfigure, Geometry) {
  struct Case { int w, h, type, border; int expBorder, pw, ph, stride; bool allocates; };
  // Sizes round up to multiples of 16 and the border is added on both sides: width 100 becomes
  // 112, border 5 becomes 8, so the padded width is 112 + 16 = 128. YUV10 widths round to 48
  // instead: 50 gives 96, the border adds 48 in all, and 144 pixels take 144 / 6 * 16 = 384 bytes.
  // Configure allocates only when the padded size differs from the visible one.
  const Case cases[] = {
      {720, 576, tzColorType::YV12, 0, 0, 720, 576, 720, false},
      {352, 240, tzColorType::RGB24, 0, 0, 352, 240, 1056, false},
      {350, 240, tzColorType::RGB24, 0, 0, 352, 240, 1056, true},
      {100, 50, tzColorType::Y, 5, 8, 112 + 16, 64 + 16, 128, true},
      {100, 50, tzColorType::Y, -3, 0, 112, 64, 112, true},
      {64, 32, tzColorType::Y, 16, 16, 96, 64, 96, true},
      {1920, 1080, tzColorType::YUV10, 0, 0, 1920, 1088, 5120, true},
      {50, 10, tzColorType::YUV10, 8, 8, 96 + 48, 16 + 16, 384, true},
      {-4, -4, tzColorType::Y, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " type " << c.type << " border " << c.border);
    tzVideoFrame f;
    f.Configure(c.w, c.h, c.type, c.border);
    EXPECT_EQ(f.border, c.expBorder);
    EXPECT_EQ(f.paddedWidth, c.pw);
    EXPECT_EQ(f.paddedHeight, c.ph);
    EXPECT_EQ(f.rowStride, c.stride);
    EXPECT_EQ(f.width, std::max(c.w, 0));
    EXPECT_EQ(f.pixels != nullptr, c.allocates);
  }
}

TEST(VideoFrameConfigure, AllocatesOnRequestAndOnlyGrows) {
  tzVideoFrame f;
  // 720x576 needs no padding, so Configure alone would leave pixels null; this call forces the
  // buffer. It reserves two bytes per pixel for YV12, 829440 in all.
  f.ConfigureAndAllocate(720, 576, tzColorType::YV12, 0);
  ASSERT_NE(f.pixels, nullptr);
  EXPECT_EQ(f.capacity, size_t(720 * 2 * 576));
  const unsigned char* storage = f.pixels.get();
  f.ConfigureAndAllocate(16, 16, tzColorType::Y, 0);
  EXPECT_EQ(f.pixels.get(), storage);
  f.EnsureCapacity(f.capacity + 1);
  EXPECT_EQ(f.capacity, size_t(720 * 2 * 576 + 1));
  EXPECT_EQ(f.pixels[f.capacity - 1], 0);
}

TEST(VideoFrameConfigure, HugeGeometryStaysEmpty) {
  tzVideoFrame f;
  // A row of 2^30 RGB32 pixels would take 2^32 bytes, more than an int holds, so the geometry has
  // to collapse to zero instead of wrapping round.
  f.ConfigureAndAllocate(1 << 30, 1 << 30, tzColorType::RGB32, 0);
  EXPECT_EQ(f.paddedWidth, 0);
  EXPECT_EQ(f.capacity, 0u);
  std::vector<unsigned char> plain(16);
  f.Import(plain.data());  // nothing to copy, must not touch memory
}

// Geometry of one plane as an independent reading of the padded layout.
struct PlaneShape {
  size_t offset;  // in the padded buffer
  int stride, unit, colBorder, rowBorder, visW, visH, padW, padH;
  size_t plainOffset;
  int plainStride;
};

// The frame must already be configured, since the shapes derive from its border, stride and padded
// sizes. A type without a case, such as YUV10 or Type14, returns no planes, and a loop over the
// result would then check nothing.
std::vector<PlaneShape> ShapesOf(const tzVideoFrame& f) {
  const int t = f.colorType, W = f.width, H = f.height, B = f.border, S = f.rowStride;
  const int PW = f.paddedWidth, PH = f.paddedHeight, cw = (W + 1) / 2;
  const size_t plane = size_t(S) * PH;
  auto single = [&](int unit, int plainStride) {
    return PlaneShape{0, S, unit, B, B, W, H, PW, PH, 0, plainStride};
  };
  switch (t) {
    case tzColorType::RGB24: return {single(3, (3 * W + 3) & ~3)};
    case tzColorType::RGB32: return {single(4, 4 * W)};
    case tzColorType::YUY2:
    case tzColorType::UYVY: return {single(2, 2 * W)};
    case tzColorType::Y: return {single(1, W)};
    case tzColorType::YUV:
    case 11: {
      std::vector<PlaneShape> v;
      for (int i = 0; i < 3; ++i) {
        PlaneShape p = single(1, W);
        p.offset = i * plane;
        p.plainOffset = size_t(i) * W * H;
        v.push_back(p);
      }
      return v;
    }
    case tzColorType::YV12:
    case tzColorType::IYUV: {
      const int ch = (H + 1) / 2;
      PlaneShape c{plane, S / 2, 1, B / 2, B / 2, cw, ch, PW / 2, PH / 2, size_t(W) * H, cw};
      PlaneShape c2 = c;
      // A chroma plane is S / 2 by PH / 2 bytes, a quarter of the luma plane, so the second one
      // starts at 5/4. For 720x576 that is 414720 + 103680 = 518400.
      c2.offset = plane * 5 / 4;
      c2.plainOffset += size_t(cw) * ch;
      return {single(1, W), c, c2};
    }
    case tzColorType::YV16: {
      // Only the columns are halved here, so rows keep the full border and height. Each chroma
      // plane is half the luma plane, which puts the second one at 3/2.
      PlaneShape c{plane, S / 2, 1, B / 2, B, cw, H, PW / 2, PH, size_t(W) * H, cw};
      PlaneShape c2 = c;
      c2.offset = plane * 3 / 2;
      c2.plainOffset += size_t(cw) * H;
      return {single(1, W), c, c2};
    }
  }
  return {};
}

std::vector<unsigned char> RandomPlain(int type, int w, int h, std::mt19937& rng) {
  std::vector<unsigned char> plain(PlainFrameBytes(type, w, h));
  // One generator draw per byte ties the data to the order of the cases as well as to the seed, so
  // adding or moving a case changes what a replayed seed produces.
  for (auto& b : plain) b = static_cast<unsigned char>(rng());
  return plain;
}

// Every padded pixel of every plane equals the visible pixel nearest to it: margins repeat the
// edge pixels, corners the corner pixels.
TEST(VideoFrameImport, MarginsRepeatEdgePixelsForEveryColourType) {
  std::mt19937 rng(TestSeed());
  const int types[] = {tzColorType::RGB24, tzColorType::RGB32, tzColorType::YUV, 11, tzColorType::YUY2,
                       tzColorType::UYVY, tzColorType::YV12, tzColorType::IYUV, tzColorType::Y, tzColorType::YV16};
  struct Size { int w, h, border; };
  // Each size needs padding in at least one direction; otherwise Configure would allocate nothing
  // and the null check below would fail. 350x240 pads only columns, 720x570 only rows, and 32x16
  // only through its border.
  const Size sizes[] = {{350, 240, 0}, {17, 9, 0}, {5, 3, 8}, {32, 16, 3}, {1, 1, 0}, {720, 570, 0}};
  for (int type : types) {
    for (const Size& s : sizes) {
      SCOPED_TRACE(testing::Message() << "type " << type << " " << s.w << "x" << s.h << " border " << s.border);
      auto plain = RandomPlain(type, s.w, s.h, rng);
      tzVideoFrame f;
      f.Configure(s.w, s.h, type, s.border);
      f.Import(plain.data());
      ASSERT_NE(f.pixels, nullptr);
      EXPECT_EQ(f.plainBuffer, plain.data());
      int mismatches = 0;
      for (const PlaneShape& p : ShapesOf(f)) {
        for (int r = 0; r < p.padH && mismatches < 5; ++r) {
          // Clamping finds the nearest visible row: with 3 visible rows and border 8, padded rows
          // 0 to 8 map to 0, row 9 to 1, and rows from 10 on to 2.
          const int vr = std::clamp(r - p.rowBorder, 0, p.visH - 1);
          for (int c = 0; c < p.padW && mismatches < 5; ++c) {
            const int vc = std::clamp(c - p.colBorder, 0, p.visW - 1);
            const unsigned char* got = &f.pixels[p.offset + size_t(r) * p.stride + size_t(c) * p.unit];
            const unsigned char* want = &plain[p.plainOffset + size_t(vr) * p.plainStride + size_t(vc) * p.unit];
            if (!std::equal(got, got + p.unit, want)) {
              ADD_FAILURE() << "plane at " << p.offset << " padded (" << r << "," << c << ")";
              ++mismatches;
            }
          }
        }
      }
    }
  }
}

TEST(VideoFrameImport, Yv12ChromaOffsetsAndBottomRows) {
  const int W = 720, H = 570;
  std::vector<unsigned char> plain(PlainFrameBytes(tzColorType::YV12, W, H));
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i < size_t(W) * H ? 16 : i < size_t(W) * H * 5 / 4 ? 200 : 50);
  plain[size_t(W) * (H - 1)] = 99;              // first pixel of the last luma row
  plain[size_t(W) * H * 5 / 4 - W / 2] = 77;    // first sample of the last V row
  tzVideoFrame f;
  f.Configure(W, H, tzColorType::YV12, 0);
  f.Import(plain.data());
  const size_t S = 720, PH = 576;
  EXPECT_EQ(f.paddedHeight, 576);
  for (size_t r = H; r < PH; ++r) EXPECT_EQ(f.pixels[r * S], 99) << "luma row " << r;  // six padded rows
  for (size_t r = 285; r < 288; ++r) EXPECT_EQ(f.pixels[S * PH + r * S / 2], 77) << "chroma row " << r;  // three
  // The second chroma plane starts at 518400 in the padded buffer but at 513000 in the plain
  // frame, so its offset must come from the padded height 576, not from 570.
  EXPECT_EQ(f.pixels[S * PH * 5 / 4], 50);
}

TEST(VideoFrameImport, Rgb32BorderRepeatsAllFourBytes) {
  std::vector<unsigned char> plain(PlainFrameBytes(tzColorType::RGB32, 3, 2), 0);
  const unsigned char first[4] = {1, 2, 3, 4};
  std::copy(first, first + 4, plain.begin());
  tzVideoFrame f;
  f.Configure(3, 2, tzColorType::RGB32, 8);
  f.Import(plain.data());
  for (int c = 0; c < 8; ++c)
    EXPECT_TRUE(std::equal(first, first + 4, &f.pixels[8 * size_t(f.rowStride) + 4 * c])) << "column " << c;
}

TEST(VideoFrameExport, ImportThenExportReturnsTheVisibleBytes) {
  std::mt19937 rng(TestSeed());
  const int types[] = {tzColorType::RGB24, tzColorType::RGB32, tzColorType::YUV, tzColorType::YUY2, tzColorType::UYVY,
                       tzColorType::YV12, tzColorType::IYUV, tzColorType::Y, tzColorType::YV16,
                       tzColorType::YUV10, tzColorType::Type14};
  for (int type : types) {
    for (int border : {0, 8}) {
      for (int w : {6, 13, 48}) {
        // Height 7 is not a multiple of 16, so even width 48 without a border is padded and goes
        // through the buffer. Being odd, it also covers the rounded-up chroma rows.
        const int h = 7;
        SCOPED_TRACE(testing::Message() << "type " << type << " width " << w << " border " << border);
        auto plain = RandomPlain(type, w, h, rng);
        tzVideoFrame f;
        f.Configure(w, h, type, border);
        f.Import(plain.data());
        std::vector<unsigned char> out(plain.size(), 0);
        f.Export(out.data());
        // RGB24 rows end in padding bytes that Export leaves alone.
        if (type == tzColorType::RGB24) {
          const int row = RowBytes(type, w);
          for (int r = 0; r < h; ++r) std::fill(plain.begin() + r * row + 3 * w, plain.begin() + (r + 1) * row, 0);
        }
        EXPECT_EQ(out, plain);
      }
    }
  }
}

// Luma value = frame index * 10 + row, so tests can tell frames and rows apart.
MemorySource MakeSource(int w, int h, int frames, int type) {
  return MemorySource(w, h, frames, type, [](int index, uint8_t* luma, int width, int height) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) luma[y * width + x] = uint8_t(index * 10 + y);
  });
}

TEST(FrameObjectReads, PaddedAndUnpaddedFramesMatchPlainReadPlusImport) {
  struct Case { int w, h, type; };
  const Case cases[] = {{32, 16, tzColorType::YV12}, {30, 18, tzColorType::YV12}, {21, 5, tzColorType::RGB24},
                        {20, 6, tzColorType::YUY2}, {16, 16, tzColorType::RGB32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " type " << c.type);
    MemorySource source = MakeSource(c.w, c.h, 3, c.type);
    std::vector<unsigned char> plain(std::max(source.FrameSize(), PlainFrameBytes(c.type, c.w, c.h)));
    std::vector<unsigned char> scratch(plain.size());
    ASSERT_EQ(source.ReadFrame(plain.data(), 2), 0);
    tzVideoFrame expected;
    expected.Configure(c.w, c.h, c.type, 0);
    expected.Import(plain.data());

    tzVideoFrame frame;
    ASSERT_EQ(ReadVideoFrameVia(source, frame, 2, scratch.data()), 0);
    // For YV12 this counts two bytes per padded pixel though the samples fill one and a half:
    // 30x18 pads to 32x32, so 2048 bytes are compared and 1536 hold samples. The unused tail must
    // match too.
    const size_t n = size_t(FrameBytes(c.type, frame.paddedWidth, frame.paddedHeight));
    // A padded frame is read into scratch first and imported from there. An unpadded one receives
    // the source's bytes directly, so its pixels are compared with the plain read.
    if (expected.HasPadding()) {
      EXPECT_EQ(frame.plainBuffer, scratch.data());
      EXPECT_TRUE(std::equal(frame.pixels.get(), frame.pixels.get() + n, expected.pixels.get()));
    } else {
      EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + source.FrameSize(), frame.pixels.get()));
    }
    EXPECT_EQ(ReadVideoFrameVia(source, frame, 7, scratch.data()), 10);  // the source's code
  }
}

TEST(FrameObjectReads, NextReadAdvancesAndKeepsTheFrameAtTheEnd) {
  MemorySource source = MakeSource(30, 10, 2, tzColorType::YV12);
  std::vector<unsigned char> scratch(PlainFrameBytes(tzColorType::YV12, 30, 10));
  tzVideoFrame frame;
  ASSERT_EQ(ReadNextVideoFrameVia(source, frame, scratch.data()), 0);
  EXPECT_EQ(frame.pixels[0], 0);
  ASSERT_EQ(ReadNextVideoFrameVia(source, frame, scratch.data()), 0);
  EXPECT_EQ(frame.pixels[0], 10);
  EXPECT_TRUE(source.IsEndOfStream());
  // The marker would reach pixels[0] as 0xEE if the call at the end of the stream imported scratch
  // again. That call returns 0 all the same, so a caller has to ask IsEndOfStream.
  std::fill(scratch.begin(), scratch.end(), 0xEE);
  EXPECT_EQ(ReadNextVideoFrameVia(source, frame, scratch.data()), 0);
  EXPECT_EQ(frame.pixels[0], 10);
}

}  // namespace
