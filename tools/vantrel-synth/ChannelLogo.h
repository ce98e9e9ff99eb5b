#pragma once
// The channel logo: a static picture with an alpha channel, placed once in one corner of
// the frame and blended over every shot that shows it.
#include <cstdint>
#include <vector>

#include "tools/vantrel-synth/SynthOptions.h"

struct ChannelLogo {
  int x = 0, y = 0;          // top-left corner in the frame, even
  int width = 0, height = 0;  // even
  std::vector<uint8_t> alpha, luma;            // width * height; alpha 0..255, opacity included
  std::vector<uint8_t> chromaAlpha, u, v;      // (width / 2) * (height / 2)
};

// Draws the logo of the chosen style, size, corner and opacity; its glyphs and colours come
// from the seed. pixelAspect is the width of a frame pixel over its height.
ChannelLogo BuildChannelLogo(const SynthOptions& options, int frameWidth, int frameHeight, double pixelAspect);
