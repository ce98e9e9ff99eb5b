/*
 * Draws the channel logo as a small bitmap with its own opacity. Each style yields a coverage
 * function that says whether a point in logo units is inked, which keeps the shapes independent of
 * the pixel size. BuildChannelLogo picks the style, derives size and position, samples the
 * function into a coverage map, and then turns that map into luma and alpha with an optional
 * shadow or box. The chroma planes come last, because their opacity is averaged from the finished
 * alpha.
 */
#include "tools/vantrel-synth/ChannelLogo.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "tools/vantrel-synth/FrameRenderer.h"
#include "tools/vantrel-synth/SynthRandom.h"

namespace {

// Letter-like 5x7 glyphs for the text style.
const char* const kGlyphs[] = {
    "#...#" "#...#" "#...#" "#...#" ".#.#." ".#.#." "..#..",  // V
    ".###." "#...#" "#...#" "#####" "#...#" "#...#" "#...#",  // A
    "#...#" "##..#" "#.#.#" "#..##" "#...#" "#...#" "#...#",  // N
    "#####" "..#.." "..#.." "..#.." "..#.." "..#.." "..#..",  // T
    "####." "#...#" "#...#" "####." "#.#.." "#..#." "#...#",  // R
    "#####" "#...." "#...." "####." "#...." "#...." "#####",  // E
    "#...." "#...." "#...." "#...." "#...." "#...." "#####",  // L
    ".####" "#...." "#...." ".###." "....#" "....#" "####.",  // S
    "#...#" "##.##" "#.#.#" "#...#" "#...#" "#...#" "#...#",  // M
    "..#.." ".##.." "..#.." "..#.." "..#.." "..#.." ".###.",  // 1
    "...#." "..##." ".#.#." "#..#." "#####" "...#." "...#.",  // 4
    "#####" "....#" "...#." "..#.." ".#..." ".#..." ".#...",  // 7
    "#...#" "#..#." "#.#.." "##..." "#.#.." "#..#." "#...#",  // K
    ".###." "#...#" "#...." "#...." "#...." "#...#" ".###.",  // C
};
// The seven row strings of a glyph join into one string of 35 characters, so the array has one
// entry per glyph.
constexpr int kGlyphCount = sizeof kGlyphs / sizeof kGlyphs[0];

// Coverage of a point in logo units: x in [0, aspect), y in [0, 1).
using CoverageFn = std::function<bool(double x, double y)>;

// Two to four letters with square glyph cells, sometimes underlined; *aspect receives the
// width over the height.
CoverageFn TextLogo(SynthRng& rng, double* aspect) {
  int count = rng.Int(2, 4);
  std::vector<int> glyphs;
  for (int i = 0; i < count; ++i) glyphs.push_back(rng.Int(0, kGlyphCount - 1));
  // An underline makes the logo nine cells high instead of seven: the glyph rows, an empty row and
  // the line. Three letters then have an aspect of 18 / 9 = 2.
  bool underline = rng.Chance(0.5);
  *aspect = count * 6.0 / (underline ? 9.0 : 7.0);
  // The aspect is captured by value under the same name; a plain [=] would copy the pointer, which
  // refers to a local variable of the caller.
  return [=, aspect = *aspect](double x, double y) {
    double cellW = aspect / count;
    // The min keeps a rounding error at the right edge from selecting a letter past the last one.
    int i = std::min(count - 1, static_cast<int>(x / cellW));
    double gx = (x - i * cellW) / cellW * 6.0 - 0.5;  // a column of space between letters
    double gy = y * (underline ? 9.0 : 7.0);
    // The line is tested before the column check, so it also runs through the gaps between
    // letters.
    if (underline && gy >= 8.0) return gx > -0.5 || i > 0;
    int col = static_cast<int>(std::floor(gx)), row = static_cast<int>(std::floor(gy));
    // gx runs from -0.5 to 5.5, so columns -1 and 5 are the half gaps on either side of a letter;
    // row 7 is the space above the underline.
    if (col < 0 || col > 4 || row < 0 || row > 6) return false;
    return kGlyphs[glyphs[i]][row * 5 + col] == '#';
  };
}

// Works in a unit square with the centre at 0.5. The ring reaches inwards to a radius of 0.38 at
// the least, while the inner figures stay within about 0.32, so the two never touch.
CoverageFn EmblemLogo(SynthRng& rng) {
  double ring = rng.Uniform(0.07, 0.12);
  int inner = rng.Int(0, 2);
  return [=](double x, double y) {
    double dx = x - 0.5, dy = y - 0.5, r = std::sqrt(dx * dx + dy * dy);
    if (r <= 0.5 && r >= 0.5 - ring) return true;
    switch (inner) {
      case 0: return r <= 0.22;                                                        // disc
      // The tip is at the top, at dy = -0.25, and the half width grows to 0.45 * 0.55, about 0.25,
      // at the base.
      case 1: return dy > -0.25 && dy < 0.2 && std::fabs(dx) < (dy + 0.25) * 0.55;     // triangle
      default: return std::fabs(dx) + std::fabs(dy) < 0.25 && std::fabs(dx) + std::fabs(dy) > 0.14;  // diamond
    }
  };
}

// Both axes are measured in logo heights, so t gives the frame the same thickness on all four
// sides.
CoverageFn OutlineLogo(SynthRng& rng, double aspect) {
  double t = rng.Uniform(0.08, 0.13);
  int inner = rng.Int(0, 2);
  return [=](double x, double y) {
    bool frame = x < t || x > aspect - t || y < t || y > 1 - t;
    if (frame) return true;
    double cx = x - aspect / 2, cy = y - 0.5;
    switch (inner) {
      // Dividing cx by the aspect makes the line run from the top left corner to the bottom right
      // one whatever the width.
      case 0: return std::fabs(cy - cx / aspect) < t * 0.7;  // diagonal
      case 1: {                                              // a smaller square inside
        double h = 0.22;
        bool inside = std::fabs(cx) < h + t && std::fabs(cy) < h + t;
        bool hole = std::fabs(cx) < h && std::fabs(cy) < h;
        return inside && !hole;
      }
      default: return std::fabs(cx) < t * 0.8 || std::fabs(cy) < t * 0.8;  // a cross
    }
  };
}

}  // namespace

ChannelLogo BuildChannelLogo(const SynthOptions& options, int frameWidth, int frameHeight, double pixelAspect) {
  // Every choice below draws from this one generator, so adding, removing or moving a draw changes
  // the later ones for the same seed.
  SynthRng rng(MixSeed(options.seed, 0x6c6f676full));
  ChannelLogo logo;
  double aspect = 1.0;  // logo width over height in display units
  CoverageFn cover;
  // The style must be settled before the size: aspect decides the height and the range of x that
  // cover expects.
  switch (options.logoStyle) {
    case LogoStyle::Text:
      cover = TextLogo(rng, &aspect);
      break;
    case LogoStyle::Emblem:
      aspect = 1.0;
      cover = EmblemLogo(rng);
      break;
    case LogoStyle::Outline:
      aspect = rng.Uniform(1.3, 1.8);
      cover = OutlineLogo(rng, aspect);
      break;
  }
  // Halving, rounding and doubling gives an even size: 0.07 of a 720 pixel width is 50.4, which
  // becomes 50.
  const int glyphWidth = std::max(8, static_cast<int>(std::lround(options.logoSize * frameWidth / 2)) * 2);
  // pixelAspect turns the width into display units before the division: 72 pixels at a pixel
  // aspect of 1.5 and a logo aspect of 2 need 54 rows.
  const int glyphHeight = std::max(8, static_cast<int>(std::lround(glyphWidth * pixelAspect / aspect / 2)) * 2);
  // A box reaches a quarter of the glyphs' height beyond them on every side.
  const int pad = options.logoBox ? std::max(2, glyphHeight / 8) * 2 : 0;
  logo.width = glyphWidth + 2 * pad;
  logo.height = glyphHeight + 2 * pad;

  // Inside the title-safe area: about a 32nd of the width from the side, of the frame or,
  // when asked, of the picture inside the bars.
  int marginX = static_cast<int>(frameWidth / 32 + rng.Int(0, frameWidth / 64)) & ~1;
  int marginY = static_cast<int>(frameHeight / 20 + rng.Int(0, frameHeight / 40)) & ~1;
  // Framing::None yields the whole frame, so both kinds of placement share the arithmetic below.
  const PictureArea area =
      ActivePicture(options.logoInPicture ? options.bars : Framing::None, frameWidth, frameHeight);
  bool right = options.logoCorner == LogoCorner::TopRight || options.logoCorner == LogoCorner::BottomRight;
  bool bottom = options.logoCorner == LogoCorner::BottomLeft || options.logoCorner == LogoCorner::BottomRight;
  // Position is rounded down to even so that a chroma sample of the logo falls on exactly one of
  // the frame; the max holds an oversized logo at the left edge.
  logo.x = std::max(0, right ? area.x1 - marginX - logo.width : area.x0 + marginX) & ~1;
  logo.y = std::max(0, bottom ? area.y1 - marginY - logo.height : area.y0 + marginY) & ~1;

  // Mostly white logos, some coloured; a soft shadow below and to the right keeps the
  // edges visible on bright pictures.
  int value = rng.Int(215, 235);
  int tintU = 128, tintV = 128;
  if (rng.Chance(0.3)) {
    tintU += rng.Int(-50, 50);
    tintV += rng.Int(-50, 50);
    value = rng.Int(160, 210);
  }
  // The draw comes before the box test, so it is taken with or without a box and the later choices
  // stay the same.
  bool shadow = rng.Chance(0.6) && !options.logoBox;
  int shadowOffset = std::max(1, glyphHeight / 40);
  // A box: dark or in a channel colour, half to four fifths opaque.
  const int boxLuma = rng.Chance(0.7) ? rng.Int(20, 60) : rng.Int(60, 120);
  const double boxAlpha = rng.Uniform(0.5, 0.8);

  const int w = glyphWidth, h = glyphHeight, ss = 4;
  std::vector<double> coverage(static_cast<size_t>(w) * h);
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      int hits = 0;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) {
          // Takes sixteen points per pixel, at the centres of a 4x4 grid, so x stays below aspect
          // and y below 1 as the coverage functions require.
          double x = (px + (sx + 0.5) / ss) / w * aspect, y = (py + (sy + 0.5) / ss) / h;
          hits += cover(x, y) ? 1 : 0;
        }
      coverage[static_cast<size_t>(py) * w + px] = static_cast<double>(hits) / (ss * ss);
    }
  const size_t total = static_cast<size_t>(logo.width) * logo.height;
  logo.alpha.assign(total, 0);
  logo.luma.assign(total, static_cast<uint8_t>(value));
  if (options.logoBox) {
    // This fill remains visible only in the padding; the loop below rewrites every pixel of the
    // glyph area.
    std::fill(logo.alpha.begin(), logo.alpha.end(), static_cast<uint8_t>(std::lround(boxAlpha * 255)));
    std::fill(logo.luma.begin(), logo.luma.end(), static_cast<uint8_t>(boxLuma));
  }
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      double c = coverage[static_cast<size_t>(py) * w + px];
      double a = c;
      int lum = value;
      if (shadow && c < 0.5) {
        int sx = px - shadowOffset, sy = py - shadowOffset;
        // Looks up and to the left by the offset, so the shadow falls down and to the right;
        // outside the map there is nothing to cast one.
        double s = sx >= 0 && sy >= 0 ? coverage[static_cast<size_t>(sy) * w + sx] : 0.0;
        if (s > c) {
          a = c + (s - c) * 0.45;
          // Averages glyph and shadow luma by their shares of the opacity. With value 220, c =
          // 0.25 and s = 1, a is 0.5875 and the luma 60.4 / 0.5875, about 103.
          lum = static_cast<int>(std::lround((value * c + 16 * (s - c) * 0.45) / std::max(a, 1e-6)));
        }
      }
      const double glyph = std::min(a * options.logoOpacity, 1.0);
      const size_t at = static_cast<size_t>(py + pad) * logo.width + px + pad;
      if (options.logoBox) {
        // The glyphs over the box: opacities and lumas composite as over any picture.
        const double under = boxAlpha * (1 - glyph), both = glyph + under;
        // With glyph 0.6 over a box of 0.5, under is 0.2 and both 0.8, stored as 204; lumas 220
        // and 40 then mix to 140 / 0.8 = 175. The box alone keeps both at 0.5 or more, so the
        // division holds.
        logo.alpha[at] = static_cast<uint8_t>(std::lround(both * 255));
        logo.luma[at] = static_cast<uint8_t>(
            std::clamp(static_cast<int>(std::lround((std::clamp(lum, 16, 235) * glyph + boxLuma * under) / both)), 16, 235));
      } else {
        logo.alpha[at] = static_cast<uint8_t>(std::lround(glyph * 255));
        logo.luma[at] = static_cast<uint8_t>(std::clamp(lum, 16, 235));
      }
    }
  int cw = logo.width / 2, ch = logo.height / 2;
  logo.chromaAlpha.resize(static_cast<size_t>(cw) * ch);
  // One tint fills the whole plane, so a box or shadow takes the colour of the glyphs.
  logo.u.assign(logo.chromaAlpha.size(), static_cast<uint8_t>(tintU));
  logo.v.assign(logo.chromaAlpha.size(), static_cast<uint8_t>(tintV));
  for (int cy = 0; cy < ch; ++cy)
    for (int cx = 0; cx < cw; ++cx) {
      int sum = 0;
      // k walks the 2x2 luma block under one chroma sample; the even logo size means no block is
      // cut off.
      for (int k = 0; k < 4; ++k) sum += logo.alpha[static_cast<size_t>(2 * cy + k / 2) * logo.width + 2 * cx + k % 2];
      logo.chromaAlpha[static_cast<size_t>(cy) * cw + cx] = static_cast<uint8_t>(sum / 4);
    }
  return logo;
}
