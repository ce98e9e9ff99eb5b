#include "logo/PersistentLogo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"
#include "core/FrameUtils.h"

LogoEdgeSums::LogoEdgeSums(int w, int h) : frameWidth(std::max(w, 0)), frameHeight(std::max(h, 0)) {
  const LogoRegion shape = LogoCorner(frameWidth, frameHeight, 0);
  width = shape.width > 0 && shape.height > 0 ? shape.width : 0;
  height = width > 0 ? shape.height : 0;
  const size_t n = size_t(width) * size_t(height);
  for (auto& c : strong) c.assign(n, 0);
  region.resize(n);
  edges.resize(n);
}

void LogoEdgeSums::Add(const uint8_t* luma, ptrdiff_t stride) {
  const size_t n = size_t(width) * size_t(height);
  for (int c = 0; c < 4 && n > 0; ++c) {
    const LogoRegion corner = LogoCorner(frameWidth, frameHeight, c);
    for (int r = 0; r < height; ++r)
      std::memcpy(&region[size_t(r) * width], luma + ptrdiff_t(corner.y + r) * stride + corner.x, size_t(width));
    ComputeEdgeMagnitude(region.data(), width, height, edges.data());
    int32_t* count = strong[c].data();
    for (size_t i = 0; i < n; ++i) count[i] += edges[i] >= kStrongEdge ? 1 : 0;
  }
  ++sampled;
}

void ExtractLogoMaskFromSums(RecordingAnalyzer& analyzer, LogoEdgeSums& sums) {
  const int F = analyzer.Source().GetFrameCount();
  analyzer.progress.Reset(F);
  for (int k = 1; k < F; k += 100) analyzer.progress.Update(k);
  analyzer.progress.Update(F);
  BuildLogoMask(analyzer, sums);
}

namespace {

using Plane = std::vector<uint8_t>;

// Clears rows and columns that are set along at least three quarters of their length.
void ClearLines(Plane& p, int width, int height) {
  std::vector<int> rowCount(size_t(height), 0), colCount(size_t(width), 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      if (p[size_t(r) * width + c]) ++rowCount[size_t(r)], ++colCount[size_t(c)];
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      if (4 * rowCount[size_t(r)] >= 3 * width || 4 * colCount[size_t(c)] >= 3 * height) p[size_t(r) * width + c] = 0;
}

// Clears every 8-connected group whose bounding box spans 9/10 of the region's width or
// height, and every group that is a thin straight line.
void ClearSpanningGroups(Plane& p, int width, int height) {
  Plane seen(p.size(), 0);
  std::vector<size_t> group, stack;
  for (size_t start = 0; start < p.size(); ++start) {
    if (!p[start] || seen[start]) continue;
    group.clear();
    stack.assign(1, start);
    seen[start] = 1;
    int x0 = width, x1 = -1, y0 = height, y1 = -1;
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      group.push_back(i);
      const int r = int(i / size_t(width)), c = int(i % size_t(width));
      x0 = std::min(x0, c), x1 = std::max(x1, c), y0 = std::min(y0, r), y1 = std::max(y1, r);
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int rr = r + dr, cc = c + dc;
          if (rr < 0 || rr >= height || cc < 0 || cc >= width) continue;
          const size_t j = size_t(rr) * width + cc;
          if (p[j] && !seen[j]) seen[j] = 1, stack.push_back(j);
        }
    }
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    // A lone straight edge (the rim of a band or bar where the picture beside it is bright
    // enough) is thin and long; a logo's strokes have two sides and close up.
    const bool line = (h <= 4 && w >= std::max(24, width / 6)) || (w <= 4 && h >= std::max(24, height / 6));
    if (10 * w >= 9 * width || 10 * h >= 9 * height || line)
      for (size_t i : group) p[i] = 0;
  }
}

// The 3x3 neighbourhood maximum of a 0/1 plane.
Plane Widen(const Plane& p, int width, int height) {
  Plane out(p.size(), 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      if (!p[size_t(r) * width + c]) continue;
      for (int rr = std::max(0, r - 1); rr <= std::min(height - 1, r + 1); ++rr)
        for (int cc = std::max(0, c - 1); cc <= std::min(width - 1, c + 1); ++cc) out[size_t(rr) * width + cc] = 1;
    }
  return out;
}

// Index in corner `corner` of the pixel that mirrors (r, c) of corner 0 about the frame's centre lines.
size_t Mirrored(int corner, int r, int c, int width, int height) {
  const int mc = (corner & 1) ? width - 1 - c : c;
  const int mr = (corner & 2) ? height - 1 - r : r;
  return size_t(mr) * width + mc;
}

// Clears what all four corners show alike at mirrored places, give or take a pixel.
void ClearFourCornerStructure(Plane p[4], int width, int height) {
  Plane widened[4];
  for (int k = 0; k < 4; ++k) widened[k] = Widen(p[k], width, height);
  Plane alike(p[0].size(), 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      bool all = true;
      for (int k = 0; k < 4 && all; ++k) all = widened[k][Mirrored(k, r, c, width, height)] != 0;
      alike[size_t(r) * width + c] = all ? 1 : 0;
    }
  alike = Widen(alike, width, height);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      if (alike[size_t(r) * width + c])
        for (int k = 0; k < 4; ++k) p[k][Mirrored(k, r, c, width, height)] = 0;
}

}  // namespace

PersistentLogo PersistentLogoMask(const LogoEdgeSums& sums) {
  const int width = sums.width;
  const int height = sums.height;
  const size_t n = size_t(width) * size_t(height);
  PersistentLogo logo;
  logo.mask.assign(n, 0);
  if (n == 0 || sums.sampled <= 0) return logo;

  Plane p[4];
  for (int k = 0; k < 4; ++k) {
    p[k].assign(n, 0);
    for (size_t i = 0; i < n; ++i) p[k][i] = int64_t(sums.strong[k][i]) * 5 >= int64_t(sums.sampled) * 2 ? 1 : 0;
    ClearLines(p[k], width, height);
  }
  ClearFourCornerStructure(p, width, height);
  // Fewer pixels than this are specks of static picture, not a logo. A logo's outline grows
  // with the frame's width, as the square root of the region's area does.
  const int64_t fewest = std::max<int64_t>(16, int64_t(std::sqrt(double(n)) / 2));
  int64_t totals[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    ClearSpanningGroups(p[k], width, height);
    for (size_t i = 0; i < n; ++i) totals[k] += p[k][i];
    if (totals[k] < fewest) totals[k] = 0;
  }
  logo.corner = ChooseLogoCorner(totals);
  if (logo.corner >= 0) {
    logo.mask = p[logo.corner];
    logo.pixels = int(totals[logo.corner]);
  }
  return logo;
}

void BuildLogoMask(RecordingAnalyzer& analyzer, const LogoEdgeSums& sums) {
  const int width = sums.width;
  const int height = sums.height;
  const size_t n = size_t(width) * size_t(height);
  const PersistentLogo found = PersistentLogoMask(sums);

  auto mask = std::make_unique<LogoMask>();
  mask->width = width;
  mask->height = height;
  mask->mask = std::make_unique<uint8_t[]>(n > 0 ? n : 1);
  // Without a logo the mask stays empty, at the first corner.
  const LogoRegion place = LogoCorner(sums.frameWidth, sums.frameHeight, found.corner >= 0 ? found.corner : 0);
  mask->x = place.x;
  mask->y = place.y;
  // The mask holds the pixels whose edge is usually strong; a frame matches where its edge
  // is strong too.
  if (found.corner >= 0) mask->binarizationThreshold = kStrongEdge - 1;

  std::vector<uint8_t> picture(n);
  for (size_t i = 0; i < n; ++i) picture[i] = found.mask[i] ? 255 : 0;
  if (analyzer.settings.debugoutput) {
    std::printf("logo mask binarization threshold = %d\n", mask->binarizationThreshold);
    DumpGreyPlane("./logoArea.bmp", width, height, picture.data());
  }
  for (size_t i = 0; i < n; ++i) mask->mask[i] = found.mask[i];
  mask->maskPixelCount = found.pixels;
  analyzer.logoMask = std::move(mask);
}
