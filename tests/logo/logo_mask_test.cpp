// Logo mask extraction: region geometry, the image operations and the whole stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "decision/Thresholds.h"
#include "logo/LogoDecision.h"
#include "logo/LogoMask.h"
#include "logo/LogoMatch.h"
#include "tests/support/MemorySource.h"
#include "mediatypes/tzColorType.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tests the mask extraction from its parts up to the whole stage. The first tests give small
// hand-made images to the region, threshold, edge and dilate/erode functions and compare every
// output pixel that matters. The stage tests paint synthetic recordings into a MemorySource,
// attach it to a RecordingAnalyzer, run ExtractLogoMask and inspect the logoMask it leaves there.
// Painters use LogoCorner to place the logo, so their positions follow the geometry checked first.
// Standard output is captured around the stage to keep its messages out of the test log.
TEST(LogoMask, CornerGeometry) {
  struct Case {
    int W, H, corner;
    LogoRegion expected;
  };
  // Corners run top left, top right, bottom left, bottom right. Opposite corners keep the same
  // margin: at 720 x 576 the right region ends at 542 + 156 = 698, which is 22 from the edge like
  // the left one, and the lower region ends at 434 + 124 = 558, which is 18 from the edge.
  const Case cases[] = {
      {720, 576, 0, {22, 18, 156, 124}},  {720, 576, 1, {542, 18, 156, 124}},
      {720, 576, 2, {22, 434, 156, 124}}, {720, 576, 3, {542, 434, 156, 124}},
      {1920, 1080, 3, {1440, 811, 420, 236}},
      {4, 4, 3, {4, 4, 0, 0}},  // too small for a region
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H << " corner " << c.corner);
    const LogoRegion r = LogoCorner(c.W, c.H, c.corner);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST(LogoMask, CornerChoice) {
  struct Case {
    int64_t totals[4];
    int expected;
  };
  // The largest total wins and a tie goes to the lower index, so {1, 2, 3, 3} gives 2. With no
  // edges in any corner there is nothing to choose and the result is -1.
  const Case cases[] = {
      {{0, 0, 0, 0}, -1}, {{5, 5, 3, 1}, 0}, {{0, 2, 2, 1}, 1}, {{1, 2, 3, 3}, 2}, {{0, 0, 0, 7}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseLogoCorner(c.totals), c.expected);
}

TEST(LogoMask, BinarizeByTwoMeans) {
  struct Case {
    const char* name;
    Bytes in;
    int threshold;  // -1: any value in 1..255
    Bytes out;
  };
  // The threshold is the midpoint of the two centres without its fraction, and values at or above
  // it become 255. Centres 10 and 200 give 105. For {0, 10, 5} the 5 joins the 10, the upper
  // centre is about 7 and the threshold is 3. Centres 0 and 1 would give 0, but the result is
  // never below 1, so that zeros stay background.
  const Case cases[] = {
      {"two clear clusters", {10, 10, 200, 200, 10}, 105, {0, 0, 255, 255, 0}},
      {"first value in the upper cluster", {200, 10, 10, 12}, 105, {255, 0, 0, 0}},
      {"centres 0 and 1 give threshold 1", {0, 1, 1, 0}, 1, {0, 255, 255, 0}},
      {"a value midway joins the second centre", {0, 10, 5}, 3, {0, 255, 255}},
      {"one value only", {7, 7, 7}, -1, {0, 0, 0}},
      {"all zero", {0, 0, 0, 0}, -1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0x55 is neither 0 nor 255, so a pixel the function fails to write shows up in the
    // comparison.
    Bytes out(c.in.size(), 0x55);
    const int threshold = BinarizeByTwoMeans(c.in.data(), int(c.in.size()), 1, out.data());
    if (c.threshold >= 0) {
      EXPECT_EQ(threshold, c.threshold);
    } else {
      EXPECT_GE(threshold, 1);
    }
    EXPECT_EQ(out, c.out);
  }
}

TEST(LogoMask, EdgeMagnitude) {
  // A vertical step from 0 to 80 between columns 1 and 2, and the same step turned by 90°.
  const Bytes vertical = {0, 0, 80, 80, 80, 0, 0, 80, 80, 80, 0, 0, 80, 80, 80};  // 5 x 3
  Bytes out(15, 0x55);
  ComputeEdgeMagnitude(vertical.data(), 5, 3, out.data());
  // The neighbouring columns differ by 80, weighted 1 + 2 + 1 over three rows: 320 >> 3 = 40.
  // Columns 1 and 2 both have the step between their neighbours, so the edge is two pixels wide.
  // The border is cleared.
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 0, 40, 40, 0, 0, 0, 0, 0, 0, 0}));

  const Bytes horizontal = {0, 0, 0, 0, 0, 0, 80, 80, 80, 80, 80, 80, 80, 80, 80};  // 3 x 5
  out.assign(15, 0x55);
  ComputeEdgeMagnitude(horizontal.data(), 3, 5, out.data());
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 40, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0}));

  // A corner responds in both directions.
  const Bytes corner = {0, 0, 255, 0, 0, 255, 255, 255, 255};
  out.assign(9, 0);
  ComputeEdgeMagnitude(corner.data(), 3, 3, out.data());
  // The right column gives 4 x 255 and the left one takes back 255, leaving 3 x 255, and the rows
  // do the same vertically. The two magnitudes are added, not combined as a root of squares: 1530
  // >> 3 = 191.
  EXPECT_EQ(out[4], (255 * 3 + 255 * 3) >> 3);

  // Narrower than 3: only the border clearing happens.
  for (int w : {1, 2}) {
    Bytes in(size_t(w) * 4, 200);
    out.assign(in.size(), 0x55);
    ComputeEdgeMagnitude(in.data(), w, 4, out.data());
    EXPECT_EQ(out, Bytes(in.size(), 0)) << w;
  }
}

TEST(LogoMask, DilateAndErode) {
  Bytes in(25, 0), out(25, 0x55);
  // A 1 is enough as a source, and the output is 255 all the same.
  in[12] = 1;  // centre of a 5 x 5 image
  in[2] = 1;   // on the border ring: never a source
  DilateCross(in.data(), 5, 5, out.data());
  Bytes cross(25, 0);
  for (int i : {7, 11, 12, 13, 17}) cross[size_t(i)] = 255;
  EXPECT_EQ(out, cross);

  // Unlike DilateCross, which clears the border ring, ErodeCross leaves it untouched. The filler
  // 0x77 must survive there, so a caller that needs a defined ring has to fill the output
  // beforehand.
  Bytes eroded(25, 0x77);
  ErodeCross(cross.data(), 5, 5, eroded.data());
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) {
      const bool ring = r == 0 || r == 4 || c == 0 || c == 4;
      // Only the centre of the cross has all four direct neighbours set, so only it survives.
      EXPECT_EQ(eroded[size_t(r * 5 + c)], ring ? 0x77 : (r == 2 && c == 2 ? 255 : 0)) << r << "," << c;
    }
  }
}

// A recording whose chosen corner holds a bright square on a flat picture in `logoFrames`.
struct LogoRecording {
  int W = 320, H = 256;
  int corner = 1;
  std::vector<int> extraCorners;
  bool flat = false;

  void Paint(uint8_t* luma) const {
    std::memset(luma, 100, size_t(W) * H);
    // The flat picture is uniform grey and therefore has no edges at all.
    if (flat) return;
    std::vector<int> corners = extraCorners;
    corners.push_back(corner);
    for (int c : corners) {
      const LogoRegion r = LogoCorner(W, H, c);
      // The square is 24 x 16 pixels and starts 20 columns and 12 rows inside the region, so in
      // mask coordinates it covers columns 20 to 43 and rows 12 to 27.
      for (int y = r.y + 12; y < r.y + 28; ++y)
        for (int x = r.x + 20; x < r.x + 44; ++x) luma[size_t(y) * W + x] = 235;
    }
  }
};

// The painter captures a copy of the recording, so the source doesn't depend on the caller's
// object. The frame number is ignored: every frame is the same.
MemorySource MakeSource(const LogoRecording& rec, int frames) {
  return MemorySource(rec.W, rec.H, frames, tzColorType::YV12,
                      [rec](int, uint8_t* luma, int, int) { rec.Paint(luma); });
}

TEST(LogoMaskStage, FindsTheStaticCornerFromEveryHundredthFrame) {
  LogoRecording rec;
  MemorySource source = MakeSource(rec, 250);
  RecordingAnalyzer analyzer;
  analyzer.UseSource(&source);
  ::testing::internal::CaptureStdout();
  ExtractLogoMask(analyzer);
  ::testing::internal::GetCapturedStdout();

  // Sampling starts at frame 1, not 0, and goes on in steps of 100 while frames last.
  EXPECT_EQ(source.readLog, (std::vector<int>{1, 101, 201}));
  ASSERT_TRUE(analyzer.logoMask);
  const LogoMask& m = *analyzer.logoMask;
  const LogoRegion r = LogoCorner(rec.W, rec.H, 1);
  EXPECT_EQ(m.x, r.x);
  EXPECT_EQ(m.y, r.y);
  EXPECT_EQ(m.width, r.width);
  EXPECT_EQ(m.height, r.height);
  EXPECT_GE(m.binarizationThreshold, 1);
  EXPECT_LE(m.binarizationThreshold, 255);
  // The mask follows the square's outline: set pixels lie within a few pixels of it, and
  // nothing is set far inside or outside.
  int count = 0;
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      const uint8_t v = m.mask[size_t(y) * m.width + x];
      // The mask holds 0 or 1, not 255, which lets the sum of its values serve as the pixel count
      // below.
      ASSERT_LE(v, 1);
      count += v;
      if (v) {
        // These limits are the square's rows 12 to 27 and columns 20 to 43, widened by 4 pixels on
        // each side.
        EXPECT_TRUE(y >= 8 && y < 32 && x >= 16 && x < 48) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(count, m.maskPixelCount);
  EXPECT_GT(count, 0);
  EXPECT_EQ(m.mask[size_t(20) * m.width + 32], 0) << "the flat inside of the square has no edge";
}

TEST(LogoMaskStage, EqualCornersGoToTheLowerIndex) {
  LogoRecording rec;
  rec.corner = 3;
  // Corners 2 and 3 show identical squares, so their edge totals tie.
  rec.extraCorners = {2};
  MemorySource source = MakeSource(rec, 300);
  RecordingAnalyzer analyzer;
  analyzer.UseSource(&source);
  ::testing::internal::CaptureStdout();
  ExtractLogoMask(analyzer);
  ::testing::internal::GetCapturedStdout();
  const LogoRegion r = LogoCorner(rec.W, rec.H, 2);
  EXPECT_EQ(analyzer.logoMask->x, r.x);
  EXPECT_EQ(analyzer.logoMask->y, r.y);
}

TEST(LogoMaskStage, ShortAndEmptyRecordings) {
  struct Case {
    const char* name;
    int frames;
    bool flat;
    bool expectMask;
  };
  // Frame 1 is the first one sampled. Two frames are therefore enough for a mask, while a
  // recording with only frame 0 gives no sample.
  const Case cases[] = {
      {"fewer than 100 frames are divided by the one sampled frame", 50, false, true},
      {"2 frames", 2, false, true},
      {"a single frame samples nothing", 1, false, false},
      {"no frames", 0, false, false},
      {"no picture content", 400, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogoRecording rec;
    rec.flat = c.flat;
    MemorySource source = MakeSource(rec, c.frames);
    RecordingAnalyzer analyzer;
    analyzer.UseSource(&source);
    ::testing::internal::CaptureStdout();
    ExtractLogoMask(analyzer);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(analyzer.logoMask);
    EXPECT_EQ(analyzer.logoMask->maskPixelCount > 0, c.expectMask);
    if (!c.expectMask) {
      // 256 lies above every byte value, so no pixel could reach this threshold.
      EXPECT_EQ(analyzer.logoMask->binarizationThreshold, 256);
    }
  }
}

TEST(LogoMaskStage, WithoutAnyCornerTheLogoIsNotUsed) {
  LogoRecording rec;
  rec.flat = true;
  MemorySource source = MakeSource(rec, 1000);
  RecordingAnalyzer analyzer;
  analyzer.UseSource(&source);
  // Ten shots of 100 frames cover the recording without gaps.
  for (int i = 0; i < 10; ++i) {
    ShotRecord r;
    r.position = i * 100;
    r.length = 100;
    analyzer.shots.push_back(r);
  }
  ::testing::internal::CaptureStdout();
  // The stages pass their results on through the analyzer and have to run in this order.
  ExtractLogoMask(analyzer);
  MatchLogo(analyzer);
  ComputeThresholds(analyzer);
  const bool present = DecideLogoPresence(analyzer);
  ::testing::internal::GetCapturedStdout();
  for (const ShotRecord& s : analyzer.shots) {
    EXPECT_EQ(s.edgeLogoMatch, 0.0);
    EXPECT_EQ(s.alphaLogoMatch, 0.0);
  }
  // Equal matches put all shots on the same side of any threshold. Logo shots then make up 0 % or
  // 100 % of the frames, and both are outside the accepted 30 to 95 %.
  EXPECT_FALSE(present);
}

TEST(LogoMaskStage, TinyFrames) {
  for (int size : {1, 3, 5, 8}) {
    MemorySource source(size, size, 300, tzColorType::YV12, [](int i, uint8_t* luma, int w, int h) {
      // The pattern varies with pixel and frame, so the empty mask is due to the size and not to a
      // flat picture.
      for (int p = 0; p < w * h; ++p) luma[p] = uint8_t((p + i) * 37);
    });
    RecordingAnalyzer analyzer;
    analyzer.UseSource(&source);
    ::testing::internal::CaptureStdout();
    ExtractLogoMask(analyzer);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(analyzer.logoMask) << size;
    EXPECT_EQ(analyzer.logoMask->maskPixelCount, 0) << size;
  }
}

}  // namespace

namespace {

// A changing picture with a static logo, framing and overlays, drawn from a seed per frame.
struct TvRecording {
  int W = 320, H = 256;
  int logoCorner = 1;      // -1: no logo
  int logoEvery = 1;       // the logo shows on frames whose sample number is divisible by this...
  int logoOf = 1;          // ... out of this many
  bool pillarbox = false;  // 40-pixel bars left and right
  bool letterbox = false;  // 32-row bars top and bottom
  bool busyBottomLeft = false;  // three times the texture bottom left
  bool band = false;  // a static band along the bottom whose rim is a long thin edge

  // Mixes the bits of a number without keeping any state, so a frame looks the same whenever and
  // in whatever order it is painted.
  static uint32_t Hash(uint32_t v) {
    v ^= v >> 16, v *= 0x7feb352du, v ^= v >> 15, v *= 0x846ca68bu, v ^= v >> 16;
    return v;
  }
  void Rectangles(uint8_t* luma, int index, int count, int x0, int y0, int x1, int y1) const {
    for (int i = 0; i < count; ++i) {
      const uint32_t h = Hash(uint32_t(index) * 977u + uint32_t(i) * 31u + 7u);
      const int w = 4 + int(h % 36), ht = 4 + int((h >> 8) % 36);
      // The span is raised to at least 1 to avoid a remainder by zero. Only the start is sure to
      // lie inside the area, so the loops below clip the far sides.
      const int x = x0 + int((h >> 16) % uint32_t(std::max(1, x1 - x0))), y = y0 + int(Hash(h) % uint32_t(std::max(1, y1 - y0)));
      const uint8_t v = uint8_t(30 + Hash(h + 1) % 200);
      for (int yy = y; yy < std::min(y + ht, y1); ++yy)
        for (int xx = x; xx < std::min(x + w, x1); ++xx) luma[size_t(yy) * W + xx] = v;
    }
  }
  void Paint(int index, uint8_t* luma) const {
    std::memset(luma, 110, size_t(W) * H);
    Rectangles(luma, index, 60, 0, 0, W, H);
    // The offset selects other rectangles than the 60 before. About 15 of those start in this
    // quarter, and 25 more bring it to roughly 40.
    if (busyBottomLeft) Rectangles(luma, index + 100000, 25, 0, H / 2, W / 2, H);
    if (band)
      for (int y = H - 40; y < H - 24; ++y) std::memset(luma + size_t(y) * W, 20, size_t(W));
    // Turns the sampled frames 1, 101, 201 into 0, 1, 2.
    const int sample = (index - 1) / 100;
    // The logo shows in the first logoEvery of every logoOf samples. With 1 of 5 it is on samples
    // 0, 5, 10 and so on.
    if (logoCorner >= 0 && sample % logoOf < logoEvery) {
      const LogoRegion r = LogoCorner(W, H, logoCorner);
      // Stripes of three bright and three dark rows give the logo edges of its own over any
      // background.
      for (int y = r.y + 12; y < r.y + 28; ++y)
        for (int x = r.x + 20; x < r.x + 44; ++x) luma[size_t(y) * W + x] = (y - r.y) % 6 < 3 ? 235 : 60;
    }
    // Bars are painted last and cover whatever lies beneath them, the logo included.
    if (pillarbox)
      for (int y = 0; y < H; ++y) {
        std::memset(luma + size_t(y) * W, 16, 40);
        std::memset(luma + size_t(y) * W + W - 40, 16, 40);
      }
    if (letterbox) {
      std::memset(luma, 16, size_t(W) * 32);
      std::memset(luma + size_t(H - 32) * W, 16, size_t(W) * 32);
    }
  }
};

struct Found {
  int corner = -1;
  int pixels = 0;
  int outside = 0;  // mask pixels more than 2 pixels away from the logo's rectangle
};

// With 2001 frames the stage takes 20 samples, frames 1 to 1901, so a logo on a fifth of them
// appears 4 times.
Found FindLogo(const TvRecording& rec, int frames = 2001) {
  MemorySource source(rec.W, rec.H, frames, tzColorType::YV12,
                      [rec](int i, uint8_t* luma, int, int) { rec.Paint(i, luma); });
  RecordingAnalyzer analyzer;
  analyzer.UseSource(&source);
  ::testing::internal::CaptureStdout();
  ExtractLogoMask(analyzer);
  ::testing::internal::GetCapturedStdout();
  Found f;
  const LogoMask& m = *analyzer.logoMask;
  // An empty mask counts as no logo, and the defaults with corner -1 are returned.
  if (m.maskPixelCount == 0) return f;
  for (int c = 0; c < 4; ++c) {
    const LogoRegion r = LogoCorner(rec.W, rec.H, c);
    // The mask doesn't record its corner number, so it is recovered by comparing origins.
    if (r.x == m.x && r.y == m.y) f.corner = c;
  }
  f.pixels = m.maskPixelCount;
  // The logo covers rows 12 to 27 and columns 20 to 43 of the region. With 2 pixels of tolerance
  // that makes rows 10 to 29 and columns 18 to 45.
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      if (m.mask[size_t(y) * m.width + x] && (y < 10 || y > 29 || x < 18 || x > 45)) ++f.outside;
  return f;
}

TEST(LogoMaskStage, TheLogoIsWhatStaysPutNotWhereMostEdgesAre) {
  struct Case {
    const char* name;
    TvRecording rec;
    int corner;  // expected; -1: no logo
  };
  // Each case starts from the default recording and states only what differs.
  auto with = [](auto change) {
    TvRecording r;
    change(r);
    return r;
  };
  const Case cases[] = {
      {"a logo over a changing picture", with([](TvRecording&) {}), 1},
      {"texture piles up bottom left, the logo is top right", with([](TvRecording& r) { r.busyBottomLeft = true; }), 1},
      {"the logo on half of the frames", with([](TvRecording& r) { r.logoEvery = 1, r.logoOf = 2; }), 1},
      {"the logo on a fifth of the frames is too rare",
       with([](TvRecording& r) { r.logoEvery = 1, r.logoOf = 5; }), -1},
      {"pillarbox bars beside a logo", with([](TvRecording& r) { r.pillarbox = true; }), 1},
      {"a logo bottom left in a letterboxed picture",
       with([](TvRecording& r) { r.letterbox = true, r.logoCorner = 2; }), 2},
      {"pillarbox bars without a logo", with([](TvRecording& r) { r.pillarbox = true, r.logoCorner = -1; }), -1},
      {"letterbox bars without a logo", with([](TvRecording& r) { r.letterbox = true, r.logoCorner = -1; }), -1},
      {"a static band's rim along the bottom", with([](TvRecording& r) { r.band = true, r.logoCorner = -1; }), -1},
      {"no logo on a changing picture", with([](TvRecording& r) { r.logoCorner = -1; }), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Found f = FindLogo(c.rec);
    EXPECT_EQ(f.corner, c.corner);
    if (c.corner >= 0) {
      // The rim of a 24 x 16 rectangle alone has 76 pixels, so a few scattered fragments would not
      // pass.
      EXPECT_GT(f.pixels, 60);
      EXPECT_EQ(f.outside, 0) << "of " << f.pixels;
    }
  }
}

}  // namespace
