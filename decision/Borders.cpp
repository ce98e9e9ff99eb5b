/*
 * Measures the dark border on each side of a shot's middle frame and finds which depths are usual
 * for the recording. Side lets one inward walk serve all four edges by changing only the start and
 * the two steps. ExtractBordersFrom stores the measurements, collects them in one histogram per
 * side and has the shots classified; only when all shots are counted can it derive the usual
 * ranges and, in a second pass, each shot's match with them.
 */
#include "decision/Borders.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "decision/BorderClasses.h"
#include "core/FrameReader.h"

namespace {

// Values from 24 to 63 are neither dark nor bright and end a run of either kind.
constexpr uint8_t kDarkBelow = 24;
constexpr uint8_t kBrightFrom = 64;

// One side of the frame: the line at depth d starts at first + d * depthStep and holds
// `length` pixels `step` apart. Either the lines are rows (step 1) or columns (depthStep 1 or
// -1).
struct Side {
  const uint8_t* first;
  // Negative for the bottom and right sides, so that a growing depth leads inward on all four.
  ptrdiff_t depthStep;
  ptrdiff_t step;
  int length;
  int deepest;  // D: the deepest line examined

  const uint8_t* Line(int d) const { return first + d * depthStep; }

  bool IsDark(int d) const { return IsDarkBorderLine(Line(d), step, length); }

  // Sum of the lines d0 .. d0 + count - 1, read along the plane's rows.
  int64_t SumLines(int d0, int count) const {
    int64_t sum = 0;
    if (step == 1) {
      for (int d = d0; d < d0 + count; ++d) {
        const uint8_t* p = Line(d);
        uint32_t line = 0;
        for (int i = 0; i < length; ++i) line += p[i];
        sum += line;
      }
      return sum;
    }
    // Columns: one row holds a pixel of each line, side by side.
    const uint8_t* row = depthStep > 0 ? Line(d0) : Line(d0 + count - 1);
    // On the right side the deepest line has the lowest address, so the row starts there and k can
    // count upwards. In a frame 720 wide, depths 2 to 9 are columns 717 down to 710, and reading
    // starts at 710.
    for (int i = 0; i < length; ++i, row += step) {
      uint32_t across = 0;
      for (int k = 0; k < count; ++k) across += row[k];
      sum += across;
    }
    return sum;
  }

  void Measure(int16_t& depth, int32_t& confidence) const {
    int border = 0;
    for (int d = 0; d <= deepest; ++d) {
      if (IsDark(d)) border = d;
      if ((d + 1) - border > 5) break;
    }
    depth = int16_t(border);
    // A border this close to the middle leaves too little picture to compare with, and the 8 lines
    // summed below must stay within the half. The value -256 is lower than a difference of two
    // pixel means can be, so the side fails the confidence limits in UpdateEstimate, though its
    // depth is still stored.
    if (border >= deepest - 9) {
      confidence = -256;
      return;
    }
    // Up to 8 lines just outside the last dark one are averaged. At depth 0 there are none, so the
    // mean stays 0, the division is skipped, and the confidence is simply the brightness of the
    // first 8 lines.
    const int n = std::min(border, 8);
    int64_t borderMean = 0;
    if (border > 0) {
      borderMean = SumLines(border - n, n) / (int64_t(n) * length);
    }
    const int64_t pictureMean = SumLines(border, 8) / (8 * int64_t(length));
    confidence = int32_t(pictureMean - borderMean);
  }
};

// The length of the run of pixels around index `at` (which passes `inRun`), counting at most
// `enough`.
template <typename InRun>
int RunThrough(const uint8_t* first, ptrdiff_t step, int length, int at, int enough, InRun inRun) {
  // The pixel at `at` is counted without a test. The result stops at `enough`, so callers may only
  // compare it with smaller limits.
  int run = 1;
  for (int i = at - 1; i >= 0 && run < enough && inRun(first[i * step]); --i) ++run;
  for (int i = at + 1; i < length && run < enough && inRun(first[i * step]); ++i) ++run;
  return run;
}

}  // namespace

bool IsDarkBorderLineReference(const uint8_t* p, ptrdiff_t step, int length) {
  int dark = 0, bright = 0, darkRun = 0, brightRun = 0;
  for (int i = 0; i < length; ++i, p += step) {
    const uint8_t v = *p;
    darkRun = v < kDarkBelow ? darkRun + 1 : 0;
    brightRun = v >= kBrightFrom ? brightRun + 1 : 0;
    dark = std::max(dark, darkRun);
    bright = std::max(bright, brightRun);
  }
  return dark > (length >> 1) && bright <= (length >> 2);
}

// A run of more than half the line covers its middle pixel (index length >> 1), and a run of
// more than q = length >> 2 pixels covers one of the indices 0, q + 1, 2 (q + 1), ...: only the
// runs through those pixels need to be measured, and a run only until it is long enough. Most
// lines of a picture end at the middle pixel.
bool IsDarkBorderLine(const uint8_t* first, ptrdiff_t step, int length) {
  // An empty line has no middle pixel to read.
  if (length <= 0) return false;
  const int half = length >> 1, quarter = length >> 2;
  auto dark = [](uint8_t v) { return v < kDarkBelow; };
  auto bright = [](uint8_t v) { return v >= kBrightFrom; };
  if (!dark(first[half * step])) return false;
  if (RunThrough(first, step, length, half, half + 1, dark) <= half) return false;
  // For 720 pixels the quarter is 180 and the probes are 0, 181, 362 and 543. Only 180 pixels lie
  // between two probes, so a bright run of 181 cannot slip through.
  for (int at = 0; at < length; at += quarter + 1)
    if (bright(first[at * step]) && RunThrough(first, step, length, at, quarter + 1, bright) > quarter) return false;
  return true;
}

BorderInfo MeasureFrameBorders(const uint8_t* luma, int width, int height) {
  return MeasureFrameBorders(luma, width, height, width);
}

BorderInfo MeasureFrameBorders(const uint8_t* luma, int width, int height, ptrdiff_t stride) {
  BorderInfo info;
  if (width <= 0 || height <= 0) return info;
  const ptrdiff_t W = stride;
  const Side top{luma, W, 1, width, height >> 1};
  const Side bottom{luma + (height - 1) * W, -W, 1, width, height >> 1};
  const Side left{luma, 1, W, height, width >> 1};
  const Side right{luma + (width - 1), -1, W, height, width >> 1};
  top.Measure(info.top, info.topConfidence);
  bottom.Measure(info.bottom, info.bottomConfidence);
  left.Measure(info.left, info.leftConfidence);
  right.Measure(info.right, info.rightConfidence);
  // Depths 40 and 48 still pass as symmetric, 40 and 50 do not. UpdateEstimate only asks whether
  // the value is above 0.
  if (std::abs(info.top - info.bottom) > 8) info.verticalAsymmetry = 10000;
  if (std::abs(info.left - info.right) > 8) info.horizontalAsymmetry = 10000;
  return info;
}

int CountBordersInRange(const BorderInfo& b, const BorderDepths& inner, const BorderDepths& outer) {
  const BorderDepths depth = {b.top, b.bottom, b.left, b.right};
  int count = 0;
  for (int side = 0; side < 4; ++side) count += (inner[side] <= depth[side] && depth[side] <= outer[side]) ? 1 : 0;
  return count;
}

void SmoothBorderHistogram(const std::vector<int>& h, std::vector<int>& s) {
  const int m = int(h.size());
  // The two vectors must be distinct, as this would wipe the input.
  s.assign(h.size(), 0);
  if (m >= 4) {
    // At the ends part of the kernel falls outside, so the sum is divided by the weight that
    // remains, here 0.5 + 0.2 + 0.05. Without it depth 0, the bin of borderless shots, would be
    // understated: 300 frames there alone give 200 instead of 150.
    s[0] = int((0.5 * h[0] + 0.2 * h[1] + 0.05 * h[2]) / 0.75);
    s[1] = int((0.2 * h[0] + 0.5 * h[1] + 0.2 * h[2] + 0.05 * h[3]) / 0.95);
    for (int j = 2; j <= m - 3; ++j)
      s[j] = int(0.05 * h[j - 2] + 0.2 * h[j - 1] + 0.5 * h[j] + 0.2 * h[j + 1] + 0.05 * h[j + 2]);
    s[m - 2] = int((0.05 * h[m - 4] + 0.2 * h[m - 3] + 0.5 * h[m - 2] + 0.2 * h[m - 1]) / 0.95);
    s[m - 1] = int((0.05 * h[m - 3] + 0.2 * h[m - 2] + 0.5 * h[m - 1]) / 0.75);
    return;
  }
  // Frames under 6 pixels give fewer than 4 bins: the same kernel, renormalised over the
  // bins that exist.
  static constexpr double kKernel[5] = {0.05, 0.2, 0.5, 0.2, 0.05};
  for (int j = 0; j < m; ++j) {
    double sum = 0.0, weight = 0.0;
    for (int k = -2; k <= 2; ++k) {
      if (j + k < 0 || j + k >= m) continue;
      sum += kKernel[k + 2] * h[j + k];
      weight += kKernel[k + 2];
    }
    s[j] = int(sum / weight);
  }
}

void UsualBorderRange(const std::vector<int>& histogram, int16_t& inner, int16_t& outer) {
  std::vector<int> s;
  SmoothBorderHistogram(histogram, s);
  const int m = int(s.size());
  int best = 0;
  // A peak at 40 gives the range 39..41. A histogram of zeros keeps best at 0 and gives 0..1, or
  // 0..0 with a single bin.
  for (int j = 1; j < m; ++j)
    if (s[j] > s[best]) best = j;
  inner = int16_t(best == 0 ? 0 : best - 1);
  outer = int16_t(best == m - 1 || m == 0 ? best : best + 1);
}

void ExtractBordersFrom(RecordingAnalyzer& analyzer, const std::function<BorderInfo(size_t)>& measured) {
  const int width = std::max(analyzer.Source().GetWidth(), 0);
  const int height = std::max(analyzer.Source().GetHeight(), 0);
  std::vector<ShotRecord>& shots = analyzer.shots;

  // One bin for each depth Measure can return: a height of 576 gives bins 0 to 288.
  std::array<std::vector<int>, 4> histograms = {
      std::vector<int>(size_t(height / 2 + 1), 0), std::vector<int>(size_t(height / 2 + 1), 0),
      std::vector<int>(size_t(width / 2 + 1), 0), std::vector<int>(size_t(width / 2 + 1), 0)};

  analyzer.progress.Reset(int32_t(shots.size()) - 1);
  for (size_t k = 0; k < shots.size(); ++k) {
    ShotRecord& shot = shots[k];
    shot.borders = measured(k);
    analyzer.progress.Update(int32_t(k));
    const BorderDepths depth = {shot.borders.top, shot.borders.bottom, shot.borders.left, shot.borders.right};
    for (int side = 0; side < 4; ++side) {
      std::vector<int>& h = histograms[side];
      // Shots are weighted by their frames, so one long shot outweighs many short ones. Confidence
      // plays no part here.
      if (depth[side] >= 0 && size_t(depth[side]) < h.size()) h[size_t(depth[side])] += shot.length;
    }
  }

  // Needs the borders of all shots, since a later shot can change the label of the one before it.
  ClassifyBorders(analyzer);

  BorderDepths innerBorders{}, outerBorders{};
  for (int side = 0; side < 4; ++side) UsualBorderRange(histograms[side], innerBorders[side], outerBorders[side]);

  int maxBordersLength = 0;
  for (ShotRecord& shot : shots) {
    shot.borderMatch = CountBordersInRange(shot.borders, innerBorders, outerBorders);
    if (shot.borderMatch >= 3) maxBordersLength += shot.length;
  }

  if (analyzer.settings.debugoutput) {
    std::printf("innerBorders: %d - %d - %d - %d\n", innerBorders[0], innerBorders[1], innerBorders[2], innerBorders[3]);
    std::printf("outerBorders: %d - %d - %d - %d\n", outerBorders[0], outerBorders[1], outerBorders[2], outerBorders[3]);
    std::printf("maxBordersLength = %d\n", maxBordersLength);
  }
}

void ExtractBorders(RecordingAnalyzer& analyzer) {
  FrameReader frame(analyzer.Source());
  const int width = frame.Width();
  const int height = frame.Height();
  ExtractBordersFrom(analyzer, [&](size_t k) {
    const ShotRecord& shot = analyzer.shots[k];
    // A shot at 500 with 120 frames is measured at frame 560.
    return MeasureFrameBorders(frame.Read(shot.position + (shot.length >> 1)), width, height);
  });
}
