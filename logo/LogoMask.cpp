/*
 * Provides the image steps for isolating a logo in a corner of the picture and runs the sampling
 * that feeds the mask. The steps work on plain 8-bit planes without row padding: edge strength, a
 * two-level split, and growing or shrinking of the marked area. ExtractLogoMask reads frames at
 * fixed distances, adds them to edge sums and hands these to BuildLogoMask together with the
 * analyzer.
 */
#include "logo/LogoMask.h"
#include "logo/PersistentLogo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "core/FrameReader.h"
#include "core/FrameUtils.h"

LogoRegion LogoCorner(int frameWidth, int frameHeight, int corner) {
  LogoRegion r;
  // The region lies a 32nd of the frame in from the edges and ends at about a quarter, with sides
  // rounded down to multiples of 4. A 720 x 576 frame gives margins 22 and 18 and a region of 156
  // x 124.
  const int marginX = frameWidth >> 5;
  const int marginY = frameHeight >> 5;
  r.width = ((frameWidth >> 2) - marginX) & ~3;
  r.height = ((frameHeight >> 2) - marginY) & ~3;
  // Bit 0 of the corner selects the right side and bit 1 the bottom, so 3 is bottom right. For 720
  // x 576 that places the region at 542, 434.
  r.x = (corner & 1) ? frameWidth - marginX - r.width : marginX;
  r.y = (corner & 2) ? frameHeight - marginY - r.height : marginY;
  return r;
}

void ComputeEdgeMagnitude(const uint8_t* in, int width, int height, uint8_t* out) {
  if (width <= 0 || height <= 0) return;
  // Border pixels lack a full 3 x 3 neighbourhood and are set to 0. The output must not share
  // memory with the input, whose rows are still read after the output row has been written.
  std::memset(out, 0, size_t(width));
  std::memset(out + size_t(height - 1) * width, 0, size_t(width));
  for (int r = 0; r < height; ++r) {
    out[size_t(r) * width] = 0;
    out[size_t(r) * width + width - 1] = 0;
  }
  for (int r = 1; r + 1 < height; ++r) {
    const uint8_t* above = in + size_t(r - 1) * width;
    const uint8_t* row = in + size_t(r) * width;
    const uint8_t* below = in + size_t(r + 1) * width;
    uint8_t* o = out + size_t(r) * width;
    for (int c = 1; c + 1 < width; ++c) {
      const int gy = below[c - 1] + 2 * below[c] + below[c + 1] - above[c - 1] - 2 * above[c] - above[c + 1];
      const int gx = above[c + 1] + 2 * row[c + 1] + below[c + 1] - above[c - 1] - 2 * row[c - 1] - below[c - 1];
      // Each gradient is at most 4 * 255 = 1020 in size, so the sum divided by 8 stays within 255.
      o[c] = uint8_t((std::abs(gx) + std::abs(gy)) >> 3);
    }
  }
}

uint8_t BinarizeByTwoMeans(const uint8_t* in, int width, int height, uint8_t* out) {
  const size_t n = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
  if (n == 0) return 1;
  size_t second = 1;
  while (second < n && in[second] == in[0]) ++second;
  if (second == n) {
    // One value only: nothing stands out. The threshold follows the midpoint rule for two
    // equal centres, so it stays in 1..255.
    std::memset(out, 0, n);
    return in[0] > 0 ? in[0] : 1;
  }

  int c1 = in[0];
  int c2 = in[second];
  std::vector<uint8_t> labels(n, 0);
  // The clustering settles after a few passes; the cap only guards against a cycle.
  for (int pass = 0; pass < 1000; ++pass) {
    int64_t sum[2] = {0, 0};
    int64_t count[2] = {0, 0};
    bool changed = false;
    for (size_t i = 0; i < n; ++i) {
      const int v = in[i];
      // Pixels equally far from both centres go to the second cluster.
      const uint8_t label = std::abs(c1 - v) >= std::abs(c2 - v) ? 1 : 0;
      sum[label] += v;
      ++count[label];
      if (label != labels[i]) {
        labels[i] = label;
        changed = true;
      }
    }
    if (count[0] > 0) c1 = int(sum[0] / count[0]);
    if (count[1] > 0) c2 = int(sum[1] / count[1]);
    if (!changed) break;
  }
  int threshold = (c1 + c2) >> 1;
  // A threshold of 0, as from centres 0 and 1, would mark every pixel, because the comparison
  // below includes equality.
  if (threshold == 0) threshold = 1;
  for (size_t i = 0; i < n; ++i) out[i] = in[i] >= threshold ? 255 : 0;
  return uint8_t(threshold);
}

// Each set inner pixel spreads to its four direct neighbours, which may lie on the border; set
// border pixels themselves do not spread. The buffers must be separate, since the output is
// cleared first.
void DilateCross(const uint8_t* in, int width, int height, uint8_t* out) {
  if (width <= 0 || height <= 0) return;
  std::memset(out, 0, size_t(width) * size_t(height));
  for (int r = 1; r + 1 < height; ++r) {
    for (int c = 1; c + 1 < width; ++c) {
      const size_t i = size_t(r) * width + c;
      if (in[i] == 0) continue;
      out[i] = out[i - 1] = out[i + 1] = out[i - width] = out[i + width] = 255;
    }
  }
}

// A pixel survives only if it and its four direct neighbours are set. The outermost rows and
// columns of `out` are not written and keep what the caller left there.
void ErodeCross(const uint8_t* in, int width, int height, uint8_t* out) {
  for (int r = 1; r + 1 < height; ++r) {
    for (int c = 1; c + 1 < width; ++c) {
      const size_t i = size_t(r) * width + c;
      const bool all = in[i] && in[i - 1] && in[i + 1] && in[i - width] && in[i + width];
      out[i] = all ? 255 : 0;
    }
  }
}

// Returns -1 when no total is above 0. Among equal totals the lowest corner number wins.
int ChooseLogoCorner(const int64_t totals[4]) {
  int chosen = -1;
  int64_t best = 0;
  for (int c = 0; c < 4; ++c) {
    if (totals[c] > best) {
      best = totals[c];
      chosen = c;
    }
  }
  return chosen;
}

void ExtractLogoMask(RecordingAnalyzer& analyzer) {
  FrameReader frame(analyzer.Source());
  LogoEdgeSums sums(frame.Width(), frame.Height());
  const int F = analyzer.Source().GetFrameCount();
  analyzer.progress.Reset(F);
  // Every hundredth frame is enough for the sums: 1000 frames give the ten samples 1, 101 and so
  // on to 901. With fewer than two frames nothing is read and the sums stay without samples.
  for (int k = 1; k < F; k += 100) {
    sums.Add(frame.Read(k));
    analyzer.progress.Update(k);
  }
  // The last sample usually lies before the end, so the bar is brought to its full length here.
  analyzer.progress.Update(F);
  BuildLogoMask(analyzer, sums);
}
