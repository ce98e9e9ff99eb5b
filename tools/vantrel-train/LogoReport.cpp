/*
 * Measures how well the logo mask found by the program's analysis fits a picture of the logo that
 * was really drawn. The picture is read first, then the pipeline runs on the recording, and both
 * the drawn logo's edges and the mask are laid out as planes of the full frame so that they can be
 * compared pixel by pixel. From these planes come the corners, the precision and the coverage,
 * which are then printed as one line.
 */
#include "tools/vantrel-train/LogoReport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "app/Pipeline.h"
#include "core/RecordingAnalyzer.h"
#include "logo/LogoMask.h"

namespace {

bool ReadPgm(const std::string& path, int& width, int& height, std::vector<uint8_t>& pixels, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  if (!in || !(in >> magic >> width >> height >> maxValue) || magic != "P5" || width <= 0 || height <= 0 ||
      width > 16384 || height > 16384 || maxValue != 255) {
    *error = "'" + path + "' is not an 8-bit binary PGM picture";
    return false;
  }
  // Extraction stops before the single whitespace byte that ends the header. Without this call
  // that byte would become the first pixel and the last one would be missing.
  in.get();
  pixels.resize(size_t(width) * height);
  if (!in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()))) {
    *error = "'" + path + "' is cut short";
    return false;
  }
  return true;
}

// 1 where the plane or a pixel next to it (3x3) is set.
std::vector<uint8_t> Widen(const std::vector<uint8_t>& p, int width, int height) {
  // Written to a second plane, so that pixels set here do not spread further in the same pass.
  std::vector<uint8_t> out(p.size(), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (p[size_t(y) * width + x])
        for (int yy = std::max(0, y - 1); yy <= std::min(height - 1, y + 1); ++yy)
          for (int xx = std::max(0, x - 1); xx <= std::min(width - 1, x + 1); ++xx) out[size_t(yy) * width + xx] = 1;
  return out;
}

const char* CornerName(int corner) {
  static const char* names[] = {"tl", "tr", "bl", "br"};
  return corner >= 0 && corner < 4 ? names[corner] : "-";
}

}  // namespace

bool ReportLogo(const std::string& recording, const std::string& drawnPgm, LogoReport& report, std::string* error) {
  int W = 0, H = 0;
  std::vector<uint8_t> drawn;
  if (!ReadPgm(drawnPgm, W, H, drawn, error)) return false;

  auto analyzer = std::make_unique<RecordingAnalyzer>();
  RecordingAnalyzer& a = *analyzer;
  const int code = a.video.Open(recording.c_str(), true, true);
  if (code != 0) {
    char text[512] = {};
    a.video.GetErrorText(code, text, sizeof text - 1);
    *error = text;
    return false;
  }
  RunPipeline(a);
  // All planes below use W as their stride and H as their height, so a different frame size would
  // put the mask in the wrong place or out of range.
  if (a.Source().GetWidth() != W || a.Source().GetHeight() != H) {
    *error = "the logo picture's size differs from the recording's";
    return false;
  }
  report = {};
  report.decision = a.logoPresent;

  // The drawn logo's edges: where its opacity changes, as the detector's edge operator sees it.
  std::vector<uint8_t> drawnEdges(drawn.size(), 0), edgeImage(drawn.size(), 0);
  ComputeEdgeMagnitude(drawn.data(), W, H, edgeImage.data());
  int64_t sx = 0, sy = 0, n = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t i = size_t(y) * W + x;
      drawnEdges[i] = edgeImage[i] >= 16 ? 1 : 0;
      if (drawn[i]) sx += x, sy += y, ++n;
    }
  report.drawn = n > 0;
  // The centre is the plain mean position of the nonzero pixels, whatever their opacity. In a
  // 720x576 frame a centre at (600, 50) gives 1 + 0, the top right corner.
  if (report.drawn) report.drawnCorner = (sx / n >= W / 2 ? 1 : 0) + (sy / n >= H / 2 ? 2 : 0);

  const LogoMask* mask = a.logoMask.get();
  if (mask && mask->maskPixelCount > 0) {
    for (int c = 0; c < 4; ++c) {
      // The mask's corner is recognised by its region's origin alone; if none matches, it stays
      // -1.
      const LogoRegion r = LogoCorner(W, H, c);
      if (r.x == mask->x && r.y == mask->y) report.corner = c;
    }
    report.maskPixels = mask->maskPixelCount;
    std::vector<uint8_t> inFrame(drawn.size(), 0);
    for (int y = 0; y < mask->height; ++y)
      for (int x = 0; x < mask->width; ++x)
        inFrame[size_t(mask->y + y) * W + mask->x + x] = mask->mask[size_t(y) * mask->width + x];
    // Each measure compares an exact plane with a widened one: precision the mask with the widened
    // edges, coverage the edges with the widened mask. An offset of one pixel costs nothing in
    // either.
    const std::vector<uint8_t> nearDrawn = Widen(drawnEdges, W, H), nearMask = Widen(inFrame, W, H);
    int64_t onLogo = 0, maskCount = 0, reached = 0, edgeCount = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      // This sum is a pixel count only while the mask holds nothing but 0 and 1.
      maskCount += inFrame[i];
      onLogo += inFrame[i] && nearDrawn[i];
    }
    // Coverage counts the drawn edges within the mask's region: a logo may reach beyond it.
    for (int y = mask->y; y < mask->y + mask->height; ++y)
      for (int x = mask->x; x < mask->x + mask->width; ++x) {
        const size_t i = size_t(y) * W + x;
        edgeCount += drawnEdges[i];
        reached += drawnEdges[i] && nearMask[i];
      }
    // With 200 mask pixels of which 150 lie near a drawn edge, precision is 0.75; with 400 drawn
    // edge pixels in the region of which 100 are reached, coverage is 0.25. An empty denominator
    // gives 0.
    report.precision = maskCount ? double(onLogo) / double(maskCount) : 0.0;
    report.coverage = edgeCount ? double(reached) / double(edgeCount) : 0.0;
  }
  a.video.Close();
  return true;
}

// "none" stands for a picture without a logo, "-" for a mask without a corner. The newline is part
// of the text.
std::string FormatLogoReport(const LogoReport& r) {
  char line[256];
  std::snprintf(line, sizeof line, "drawn %s corner %s pixels %d precision %.3f coverage %.3f decision %s\n",
                r.drawn ? CornerName(r.drawnCorner) : "none", CornerName(r.corner), r.maskPixels, r.precision,
                r.coverage, r.decision ? "logo" : "nologo");
  return line;
}
