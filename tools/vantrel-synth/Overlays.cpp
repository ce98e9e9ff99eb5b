/*
 * Lays captions and a running ticker of letter-like marks over a finished picture. The constructor
 * draws the text strips once; Draw only places and blends them, first a darkening box and then the
 * text on it. Choices that must hold for a whole shot are drawn again in each frame from a
 * generator seeded with the shot's first frame, so nothing has to be remembered between frames.
 * The ticker's position follows from the frame number alone, for a given picture width.
 */
#include "tools/vantrel-synth/Overlays.h"

#include <algorithm>
#include <cmath>

#include "tools/vantrel-synth/SynthRandom.h"

TextStrip MakeTextStrip(uint64_t seed, int glyphs, int cell) {
  SynthRng rng(seed);
  TextStrip t;
  const int pitch = 6 * cell;  // five dots and a gap
  // At least one column, so that a strip without glyphs still has valid planes.
  t.width = std::max(1, glyphs * pitch);
  t.height = 7 * cell;
  t.luma.assign(size_t(t.width) * t.height, 0);
  t.alpha.assign(t.luma.size(), 0);
  const int shade = rng.Int(200, 235);
  for (int g = 0; g < glyphs; ++g) {
    if (rng.Chance(0.16)) continue;  // a space between words
    // A letter-like pattern: a few strokes of a 5x7 grid.
    bool dots[7][5] = {};
    const int strokes = rng.Int(2, 4);
    for (int s = 0; s < strokes; ++s) {
      if (rng.Chance(0.5)) {
        // r0 is at most 3, so r0 + 2 stays within the grid and a vertical stroke has three dots or
        // more.
        const int col = rng.Int(0, 4), r0 = rng.Int(0, 3), r1 = rng.Int(r0 + 2, 6);
        for (int r = r0; r <= r1; ++r) dots[r][col] = true;
      } else {
        const int row = rng.Int(0, 6), c0 = rng.Int(0, 2), c1 = rng.Int(c0 + 1, 4);
        for (int c = c0; c <= c1; ++c) dots[row][c] = true;
      }
    }
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c) {
        if (!dots[r][c]) continue;
        // Each dot becomes a square of cell pixels: with cell 3, column 1 of glyph 2 starts at 2 *
        // 18 + 3 = 39.
        for (int y = r * cell; y < (r + 1) * cell; ++y)
          for (int x = g * pitch + c * cell; x < g * pitch + (c + 1) * cell; ++x) {
            t.luma[size_t(y) * t.width + x] = uint8_t(shade);
            t.alpha[size_t(y) * t.width + x] = 255;
          }
      }
  }
  return t;
}

Overlays::Overlays(const SynthOptions& options, int w, int h)
    : seed(MixSeed(options.seed, 0x6f7665726c6179ull)), captionShare(options.captions), ticker(options.ticker),
      width(w), height(h) {
  // Dots grow with the picture: 7 pixels at a height of 1080, 4 at 576, and never less than 2.
  const int cell = std::max(2, h / 144);
  for (int i = 0; i < 6; ++i) {
    SynthRng rng(MixSeed(seed, 100 + i));
    captions.push_back(MakeTextStrip(rng.Next(), rng.Int(10, 26), cell));
  }
  if (ticker) tickerText = MakeTextStrip(MixSeed(seed, 7), 160, cell);
}

bool Overlays::HasCaption(const Shot& shot) const {
  if (captionShare <= 0 || (shot.kind != ShotKind::Programme && shot.kind != ShotKind::Neighbour)) return false;
  // The added constant differs from the one in Draw, so whether a caption shows and which one it
  // is come from separate seeds.
  SynthRng rng(MixSeed(seed, 0x1000000ull + uint64_t(shot.first)));
  return rng.Chance(captionShare);
}

void Overlays::DrawBox(int x0, int y0, int x1, int y1, int luma, int alpha, const PlaneSet& planes) const {
  // Clips to the frame and rounds the edges down to even, so luma and chroma cover the same area;
  // an empty result draws nothing.
  x0 = std::max(0, x0) & ~1, y0 = std::max(0, y0) & ~1;
  x1 = std::min(width, x1) & ~1, y1 = std::min(height, y1) & ~1;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = planes.y + size_t(y) * planes.yStride;
    for (int x = x0; x < x1; ++x) row[x] = uint8_t(row[x] + (((luma - row[x]) * alpha + 127) / 255));
  }
  for (int y = y0 / 2; y < y1 / 2; ++y)
    for (uint8_t* plane : {planes.u, planes.v}) {
      uint8_t* row = plane + size_t(y) * planes.cStride;
      // Chroma moves towards neutral 128 with the same opacity, so colours behind the box fade as
      // well.
      for (int x = x0 / 2; x < x1 / 2; ++x) row[x] = uint8_t(row[x] + (((128 - row[x]) * alpha + 127) / 255));
    }
}

void Overlays::DrawText(const TextStrip& text, int x, int y, int sourceX, int x0, int x1, int alphaScale,
                        const PlaneSet& planes) const {
  // Column sourceX of the strip lands at x; the limits keep px within the columns that the strip
  // has.
  x0 = std::max(x0, x), x1 = std::min(x1, x + text.width - sourceX);
  for (int r = 0; r < text.height && y + r < height; ++r) {
    if (y + r < 0) continue;
    uint8_t* row = planes.y + size_t(y + r) * planes.yStride;
    // sourceX - x may be negative and wrap in size_t, but adding px in the blend wraps it back to
    // a valid column.
    const size_t src = size_t(r) * text.width + size_t(sourceX - x);
    for (int px = std::max(0, x0); px < std::min(width, x1); ++px) {
      const int a = text.alpha[src + px] * alphaScale >> 8;
      if (a) row[px] = uint8_t(row[px] + (((text.luma[src + px] - row[px]) * a + 127) / 255));
    }
  }
}

void Overlays::Draw(const Shot& shot, int frame, double fade, int x0, int x1, const PlaneSet& planes) const {
  const int scale = int(std::lround(std::clamp(fade, 0.0, 1.0) * 256));
  // A fully faded frame needs no drawing.
  if (scale <= 0) return;
  const bool programme = shot.kind == ShotKind::Programme || shot.kind == ShotKind::Neighbour;
  if (HasCaption(shot)) {
    SynthRng rng(MixSeed(seed, 0x2000000ull + uint64_t(shot.first)));
    const TextStrip& text = captions[size_t(rng.Int(0, int(captions.size()) - 1))];
    const int pad = text.height / 2;
    const int left = x0 + int(width * rng.Uniform(0.06, 0.12));
    const int top = int(height * rng.Uniform(0.72, 0.8));
    DrawBox(left, top, std::min(x1, left + text.width + 2 * pad), top + text.height + 2 * pad, rng.Int(20, 60),
            (rng.Int(140, 220) * scale) >> 8, planes);
    DrawText(text, left + pad, top + pad, 0, x0, x1, scale, planes);
  }
  // Drawn after the caption, so the ticker covers it where the two overlap.
  if (ticker && programme) {
    const int band = tickerText.height * 2;
    const int top = (height - height / 20 - band) & ~1;
    DrawBox(x0, top, x1, top + band, 40, (200 * scale) >> 8, planes);
    // The text runs leftwards by 3 pixels a frame and starts over when it has passed.
    const int span = tickerText.width + (x1 - x0);
    const int shift = (frame * 3) % span;
    const int start = x1 - shift;
    // A quarter of the band is half the text height, which centres the text. It enters at x1 and
    // has left at x0 after span pixels: 6720 of text and 1920 of picture repeat every 2880 frames.
    DrawText(tickerText, start, top + band / 4, 0, x0, x1, scale, planes);
  }
}
