// Border measurement of one frame and the border extraction stage.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "decision/Borders.h"
#include "tests/support/MemorySource.h"
#include "mediatypes/tzColorType.h"

namespace {

// A W x H plane filled by a function of (x, y).
std::vector<uint8_t> Plane(int W, int H, const std::function<uint8_t(int, int)>& f) {
  // Rows are stored one after another without padding, so pixel (x, y) is at y * W + x. The
  // function is called row by row from the left, which keeps a picture drawn from a seeded
  // generator repeatable.
  std::vector<uint8_t> p(size_t(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) p[size_t(y) * W + x] = f(x, y);
  return p;
}

// Builds a paint function for Plane; both ends of a range are dark, so {0, 9} darkens ten rows.
auto DarkRows(std::initializer_list<std::pair<int, int>> ranges, uint8_t dark = 10, uint8_t bright = 200) {
  // The ranges are copied because the returned function outlives the array behind the initializer
  // list.
  std::vector<std::pair<int, int>> r(ranges);
  return [r, dark, bright](int, int y) {
    for (auto [a, b] : r)
      if (y >= a && y <= b) return dark;
    return bright;
  };
}

TEST(FrameBorders, TopDepthAndConfidence) {
  // 64 x 48: D = 24 for top and bottom, and the confidence needs a border below 15.
  struct Case {
    const char* name;
    std::function<uint8_t(int, int)> paint;
    int top;
    int topConfidence;
  };
  // The depth is the index of the last dark row, so a lone dark row 0 gives 0, the same as no
  // border. The picture mean covers eight rows starting at that last dark row: for rows 0..9 it is
  // (10 + 7 * 200) / 8 = 176, and less the border mean of 10 the confidence is 166. At depth 0 no
  // border mean is subtracted. A depth of 15 is still reported, but with -256 in place of a
  // confidence.
  const Case cases[] = {
      {"no border", DarkRows({}), 0, 200},
      {"first six rows bright, then dark", [](int, int y) { return uint8_t(y < 6 ? 100 + y : 0); }, 0,
       (100 + 101 + 102 + 103 + 104 + 105) / 8},
      {"dark band in rows 0..9", DarkRows({{0, 9}}), 9, (10 + 7 * 200) / 8 - 10},
      // Border mean over rows 4..11 (half of them in the gap), picture mean over rows 12..19.
      {"a gap of four rows is bridged", DarkRows({{0, 3}, {8, 12}}), 12, (10 + 7 * 200) / 8 - (4 * 10 + 4 * 200) / 8},
      // Picture mean over rows 3..10, which reach into the second band.
      {"a gap of five rows ends the scan", DarkRows({{0, 3}, {9, 12}}), 3, (3 * 10 + 5 * 200) / 8 - 10},
      {"deepest measurable border", DarkRows({{0, 14}}), 14, (10 + 7 * 200) / 8 - 10},
      {"too deep to measure", DarkRows({{0, 15}}), 15, -256},
      {"only row 0 dark", DarkRows({{0, 0}}), 0, (10 + 7 * 200) / 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = Plane(64, 48, c.paint);
    const BorderInfo b = MeasureFrameBorders(p.data(), 64, 48);
    EXPECT_EQ(b.top, c.top);
    EXPECT_EQ(b.topConfidence, c.topConfidence);
  }
}

// With every line dark each scan runs to its limit, half the height or width: 48 / 2 = 24 and 64 /
// 2 = 32. That is too deep to measure, hence -256 on all sides, and equal opposite depths leave
// the asymmetry flags at 0.
TEST(FrameBorders, BlackFrame) {
  const auto p = Plane(64, 48, [](int, int) { return uint8_t(16); });
  const BorderInfo b = MeasureFrameBorders(p.data(), 64, 48);
  EXPECT_EQ(b.top, 24);
  EXPECT_EQ(b.bottom, 24);
  EXPECT_EQ(b.left, 32);
  EXPECT_EQ(b.right, 32);
  for (int c : {b.topConfidence, b.bottomConfidence, b.leftConfidence, b.rightConfidence}) EXPECT_EQ(c, -256);
  EXPECT_EQ(b.verticalAsymmetry, 0);
  EXPECT_EQ(b.horizontalAsymmetry, 0);
}

// For a width of 720 the half is 360 and the quarter 180. The 400 dark pixels exceed the half, so
// the bright run decides: 200 pixels spoil the line, exactly 180 do not. Luma 23 still counts as
// dark and 64 already as bright. The grey 63 must not, since it would extend the run of 180 to the
// end of the line.
TEST(FrameBorders, DarkLineNeedsALongDarkRunAndNoLongBrightRun) {
  // Rows 0..2 of a 720-wide frame: 400 dark pixels, then `bright` pixels of luma 64, then grey.
  for (auto [bright, dark] : {std::pair{200, false}, std::pair{180, true}}) {
    // The init-capture is needed because C++17 does not let a lambda capture a structured binding
    // directly.
    const auto p = Plane(720, 48, [bright = bright](int x, int y) {
      if (y > 2) return uint8_t(150);
      if (x < 400) return uint8_t(23);
      return uint8_t(x < 400 + bright ? 64 : 63);
    });
    EXPECT_EQ(MeasureFrameBorders(p.data(), 720, 48).top, dark ? 2 : 0) << bright;
  }
}

TEST(FrameBorders, EverySideAndTheAsymmetryFlags) {
  struct Case {
    int top, bottom, left, right;  // dark bands of depth + 1 lines
    int vertical, horizontal;
  };
  // The flag is 10000 when opposite depths differ by more than 8: 12 against 3 sets it, 3 against
  // 11 and 0 against 8 do not.
  const Case cases[] = {
      {5, 5, 3, 3, 0, 0},
      {12, 3, 0, 0, 10000, 0},
      {3, 11, 0, 0, 0, 0},  // differ by 8: not asymmetric
      {0, 0, 20, 0, 0, 10000},
      {0, 0, 0, 8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.top << " " << c.bottom << " " << c.left << " " << c.right);
    const int W = 96, H = 80;
    auto depth = [](int band) { return band > 0 ? band : -1; };
    const auto p = Plane(W, H, [&](int x, int y) {
      const bool dark = y <= depth(c.top) || H - 1 - y <= depth(c.bottom) || x <= depth(c.left) ||
                        W - 1 - x <= depth(c.right);
      return uint8_t(dark ? 12 : 180);
    });
    const BorderInfo b = MeasureFrameBorders(p.data(), W, H);
    EXPECT_EQ(b.top, c.top);
    EXPECT_EQ(b.bottom, c.bottom);
    EXPECT_EQ(b.left, c.left);
    EXPECT_EQ(b.right, c.right);
    EXPECT_EQ(b.verticalAsymmetry, c.vertical);
    EXPECT_EQ(b.horizontalAsymmetry, c.horizontal);
  }
}

// Rows and columns are read in different ways: a picture and its transpose give the same
// borders, the columns of the one being the rows of the other.
TEST(FrameBorders, ColumnsMeasureAsTheTransposedRows) {
  // The fixed seed gives the same forty pictures on each run.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; ++trial) {
    const int W = 40 + int(rng() % 90), H = 40 + int(rng() % 90);
    const int top = int(rng() % 20), bottom = int(rng() % 20), left = int(rng() % 20), right = int(rng() % 20);
    // The noise crosses the luma limits: dark areas reach 29 and the rest starts at 40, so a
    // painted band need not be measured at its full depth. The test therefore compares the two
    // measurements with each other and not with the painted sizes.
    const auto p = Plane(W, H, [&](int x, int y) {
      const bool dark = y < top || H - 1 - y < bottom || x < left || W - 1 - x < right;
      return uint8_t(dark ? rng() % 30 : 40 + rng() % 200);
    });
    std::vector<uint8_t> t(p.size());
    // The transpose has W rows of H pixels, so pixel (x, y) moves to x * H + y, and the second
    // measurement takes H as its width.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) t[size_t(x) * H + y] = p[size_t(y) * W + x];
    const BorderInfo a = MeasureFrameBorders(p.data(), W, H), b = MeasureFrameBorders(t.data(), H, W);
    SCOPED_TRACE(::testing::Message() << W << "x" << H << " trial " << trial);
    EXPECT_EQ(a.left, b.top);
    EXPECT_EQ(a.right, b.bottom);
    EXPECT_EQ(a.top, b.left);
    EXPECT_EQ(a.bottom, b.right);
    EXPECT_EQ(a.leftConfidence, b.topConfidence);
    EXPECT_EQ(a.rightConfidence, b.bottomConfidence);
    EXPECT_EQ(a.topConfidence, b.leftConfidence);
    EXPECT_EQ(a.bottomConfidence, b.rightConfidence);
  }
}

TEST(FrameBorders, TinyFrames) {
  // Nothing to assert beyond staying inside the plane (the sanitizer build checks that).
  for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {5, 5}, {3, 40}, {40, 2}}) {
    std::vector<uint8_t> p(size_t(w) * h, 5);
    const BorderInfo b = MeasureFrameBorders(p.data(), w, h);
    // The planes are dark throughout, and a scan still may not pass the middle. Integer division
    // makes that limit 0 for a side of one pixel.
    EXPECT_LE(b.top, h / 2);
    EXPECT_LE(b.left, w / 2);
  }
  // An empty frame comes with a null plane, which must not be read; the depths stay 0.
  const BorderInfo none = MeasureFrameBorders(nullptr, 0, 0);
  EXPECT_EQ(none.top, 0);
}

TEST(BorderHistogram, UsualRange) {
  struct Case {
    std::vector<int> histogram;
    int inner, outer;
  };
  // A bin's index is a border depth. The range reaches one step to either side of the fullest
  // depth and is cut off at the ends of the histogram: a peak at 3 gives 2 and 4, a peak at 0
  // gives 0 and 1. With all bins empty the result is that of a peak at 0.
  const Case cases[] = {
      {{0, 0, 0, 400, 0, 0, 0, 0}, 2, 4},
      {{10, 0, 0, 0, 0}, 0, 1},
      {{0, 0, 0, 0, 10}, 3, 4},           // the last bin keeps its own depth as outer
      {{0, 50, 0, 0, 0, 50, 0, 0}, 0, 2},  // a tie goes to the smaller depth
      {{0, 0, 0, 0, 0}, 0, 1},
      {{4, 8}, 0, 1},  // frames under 6 pixels: fewer than 4 bins
      {{3}, 0, 0},
      {{1, 0, 9}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.histogram));
    // Starting from -7, which no case expects, shows an output that was not written.
    int16_t inner = -7, outer = -7;
    UsualBorderRange(c.histogram, inner, outer);
    EXPECT_EQ(inner, c.inner);
    EXPECT_EQ(outer, c.outer);
  }
}

// The values fit weights of 5, 20, 50, 20, 5, divided by the sum of those that fall inside the
// histogram and rounded down. At bin 0 only 50 + 20 + 5 = 75 remain, so 100 becomes 66. Its
// neighbour has 95 and gets 100 * 20 / 95 = 21, and bin 2 has the full 100 and gets 5. The output
// vector is reused, so each call has to replace its content and size.
TEST(BorderHistogram, Smoothing) {
  std::vector<int> s;
  SmoothBorderHistogram({100, 0, 0, 0, 0, 0}, s);
  EXPECT_EQ(s, (std::vector<int>{66, 21, 5, 0, 0, 0}));
  SmoothBorderHistogram({0, 0, 0, 0, 0, 100}, s);
  EXPECT_EQ(s, (std::vector<int>{0, 0, 0, 5, 21, 66}));
  SmoothBorderHistogram({0, 0, 100, 0, 0, 0, 0}, s);
  EXPECT_EQ(s, (std::vector<int>{6, 21, 50, 20, 5, 0, 0}));
}

TEST(BorderHistogram, CountInRange) {
  BorderInfo b;
  b.top = 10;
  b.bottom = 12;
  b.left = 0;
  b.right = 3;
  // The arrays run top, bottom, left, right, and both limits are inclusive. Here top 10 lies in
  // 9..11 and left 0 in 0..1, while bottom 12 and right 3 lie outside, which makes 2.
  EXPECT_EQ(CountBordersInRange(b, {9, 9, 0, 0}, {11, 11, 1, 1}), 2);
  EXPECT_EQ(CountBordersInRange(b, {10, 12, 0, 3}, {10, 12, 0, 3}), 4);
  EXPECT_EQ(CountBordersInRange(b, {11, 13, 1, 4}, {20, 20, 2, 5}), 0);
}

TEST(BorderStage, MeasuresMiddleFramesAndTheUsualDepths) {
  // Shots of 100 frames; the first four are letterboxed with 6 dark rows top and bottom.
  const int W = 64, H = 48;
  // Frames below 400 have six dark rows at top and bottom, which measure as depth 5. The frames
  // after them have no border.
  MemorySource source(W, H, 600, tzColorType::YUY2, [](int index, uint8_t* luma, int w, int h) {
    for (int y = 0; y < h; ++y) {
      const bool band = index < 400 && (y < 6 || y >= h - 6);
      std::memset(luma + size_t(y) * w, band ? 16 : 180, size_t(w));
    }
  });
  RecordingAnalyzer analyzer;
  analyzer.UseSource(&source);
  analyzer.settings.debugoutput = true;
  for (int i = 0; i < 6; ++i) {
    ShotRecord r;
    r.position = i * 100;
    r.length = 100;
    analyzer.shots.push_back(r);
  }
  ::testing::internal::CaptureStdout();
  ExtractBorders(analyzer);
  const std::string out = ::testing::internal::GetCapturedStdout();

  // One frame is read per shot, at position + length / 2 and in shot order.
  EXPECT_EQ(source.readLog, (std::vector<int>{50, 150, 250, 350, 450, 550}));
  std::vector<int> tops, matches, classes;
  for (const ShotRecord& s : analyzer.shots) {
    tops.push_back(s.borders.top);
    matches.push_back(s.borderMatch);
    classes.push_back(s.borderClass);
  }
  EXPECT_EQ(tops, (std::vector<int>{5, 5, 5, 5, 0, 0}));
  // The usual range is 4..6 for top and bottom and 0..1 for left and right. Shots with depth 5 fit
  // on all four sides; the last two have depth 0 at top and bottom and fit on left and right only.
  EXPECT_EQ(matches, (std::vector<int>{4, 4, 4, 4, 2, 2}));
  EXPECT_EQ(classes, (std::vector<int>{0, 0, 0, 0, 1, 1}));
  // The usual depth is weighted by frames: the four letterboxed shots of 100 frames make up the
  // 400, against 200 for the other two.
  EXPECT_NE(out.find("innerBorders: 4 - 4 - 0 - 0\nouterBorders: 6 - 6 - 1 - 1\nmaxBordersLength = 400\n"),
            std::string::npos)
      << out;

  // Quiet without debug output.
  analyzer.settings.debugoutput = false;
  ::testing::internal::CaptureStdout();
  ExtractBorders(analyzer);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Borders"), std::string::npos);
}

TEST(BorderStage, EmptyShotListAndTinyFrames) {
  for (auto [w, h] : {std::pair{64, 48}, {4, 4}, {1, 1}, {2, 9}}) {
    MemorySource source(w, h, 10, tzColorType::YV12, [](int, uint8_t* luma, int w, int h) {
      std::memset(luma, 0, size_t(w) * h);
    });
    RecordingAnalyzer analyzer;
    analyzer.UseSource(&source);
    // The first call has no shots at all and must simply return.
    ExtractBorders(analyzer);
    ShotRecord r;
    // Shots without frames still get a frame measured. Three of them are used because fewer would
    // give no border classes.
    r.length = 0;
    analyzer.shots = {r, r, r};
    ::testing::internal::CaptureStdout();
    ExtractBorders(analyzer);
    ::testing::internal::GetCapturedStdout();
    // The black picture gives the scan limit, rounded down: 4 for a height of 9 and 0 for a height
    // of 1.
    EXPECT_EQ(analyzer.shots[0].borders.top, h / 2) << w << "x" << h;
  }
}

// Lines of dark, middle and bright runs of random lengths (long ones too, around the half
// and the quarter of the line), read forwards, backwards and as columns.
TEST(FrameBorders, DarkLineTestMatchesTheReference) {
  // The seed differs on each run, so it is printed and repeated in the failure messages; putting
  // it here in place of the random device replays a failing run.
  const uint32_t seed = std::random_device{}();
  std::printf("random seed %u\n", seed);
  std::mt19937 rng(seed);
  int dark = 0, total = 0;
  for (int length : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 64, 65, 100, 1080, 1920}) {
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<uint8_t> line;
      // A limit drawn anew for each line gives some lines a few long runs and others many short
      // ones.
      const int longest = std::uniform_int_distribution<int>(1, length)(rng);
      while (int(line.size()) < length) {
        const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
        const int run = std::uniform_int_distribution<int>(1, longest)(rng);
        // The last run is cut at the line's end. Kind 0 gives dark luma 0..23, kind 1 the middle
        // values 24..63 and kind 2 bright ones from 64 up.
        for (int i = 0; i < run && int(line.size()) < length; ++i)
          line.push_back(uint8_t(kind == 0 ? rng() % 24 : kind == 1 ? 24 + rng() % 40 : 64 + rng() % 192));
      }
      // As a column of a plane three bytes wide, and backwards from the last pixel.
      std::vector<uint8_t> column(line.size() * 3, 200);
      // The two other bytes of each row stay at a bright 200, so reading with a wrong step would
      // change the answer.
      for (size_t i = 0; i < line.size(); ++i) column[3 * i] = line[i];
      const bool expected = IsDarkBorderLineReference(line.data(), 1, length);
      EXPECT_EQ(IsDarkBorderLine(line.data(), 1, length), expected) << "seed " << seed << " length " << length;
      EXPECT_EQ(IsDarkBorderLine(column.data(), 3, length), expected) << "seed " << seed << " length " << length;
      // The pixels are stored in reverse and read with step -1 from the last one, which yields the
      // original order and so the same expected answer.
      std::vector<uint8_t> reversed(line.rbegin(), line.rend());
      EXPECT_EQ(IsDarkBorderLine(reversed.data() + length - 1, -1, length), expected) << "seed " << seed;
      dark += expected;
      ++total;
    }
  }
  // Agreement would prove little if nearly all lines were not dark, so more than 240 of the 16 *
  // 300 = 4800 must be.
  EXPECT_GT(dark, total / 20) << "the random lines should hold dark ones too";
}

}  // namespace
