#pragma once
// Graphics a channel lays over its programme besides the logo: lower-third captions on some
// shots (a name or place for a few seconds) and a news ticker that scrolls along the bottom.
// Both sit in the bottom corners, where they compete with a logo for static edges.
#include <cstdint>
#include <vector>

#include "tools/vantrel-synth/FrameRenderer.h"
#include "tools/vantrel-synth/SynthOptions.h"
#include "tools/vantrel-synth/Timeline.h"

// A strip of text: luma and opacity, width * height.
struct TextStrip {
  int width = 0, height = 0;
  std::vector<uint8_t> luma, alpha;
};

// Dot-matrix text of `glyphs` letters (with word gaps) in cells of `cell` pixels, white on
// nothing; drawn from the seed.
TextStrip MakeTextStrip(uint64_t seed, int glyphs, int cell);

class Overlays {
 public:
  Overlays(const SynthOptions& options, int width, int height);
  // Draws what frame `frame` of `shot` carries over the picture (x0..x1 wide), faded like it.
  void Draw(const Shot& shot, int frame, double fade, int x0, int x1, const PlaneSet& planes) const;
  // Whether the shot carries a caption.
  bool HasCaption(const Shot& shot) const;

 private:
  void DrawBox(int x0, int y0, int x1, int y1, int luma, int alpha, const PlaneSet& planes) const;
  void DrawText(const TextStrip& text, int x, int y, int sourceX, int x0, int x1, int alphaScale,
                const PlaneSet& planes) const;

  uint64_t seed;
  double captionShare;
  bool ticker;
  int width, height;
  std::vector<TextStrip> captions;
  TextStrip tickerText;
};
