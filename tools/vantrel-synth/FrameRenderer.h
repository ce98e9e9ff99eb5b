#pragma once
// Draws any frame of the timeline into caller-owned planes of 4:2:0 video. Drawing is a
// pure function of the frame number, so frames may be drawn on several threads at once and
// in any order, and the result never depends on the number of threads.
#include <cstdint>

#include "tools/vantrel-synth/ChannelLogo.h"
#include "tools/vantrel-synth/Textures.h"
#include "tools/vantrel-synth/Timeline.h"

struct PlaneSet {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int yStride, cStride;
};

// The part of a width x height frame that the picture fills with the given bars; x1, y1
// exclusive, all even.
struct PictureArea {
  int x0, y0, x1, y1;
};
PictureArea ActivePicture(Framing bars, int width, int height);

class Overlays;

class FrameRenderer {
 public:
  // logo may be null (a channel without logo), overlays too (no captions or ticker). All
  // must outlive the renderer.
  FrameRenderer(const Timeline& timeline, const TextureSet& textures, const ChannelLogo* logo,
                const Overlays* overlays = nullptr);
  void Render(int frame, const PlaneSet& planes) const;

 private:
  struct Rect {
    int x0, y0, x1, y1;  // x1, y1 exclusive; all even
  };
  Rect ActiveArea(Framing bars) const;
  void DrawPicture(const Shot& shot, int local, double fade, const Rect& area, const PlaneSet& planes) const;
  void DrawShapes(const Shot& shot, int local, double fade, const Rect& area, const PlaneSet& planes) const;
  void FillBars(const Rect& area, const PlaneSet& planes) const;
  void BlendLogo(int alphaScale, const PlaneSet& planes) const;

  const Timeline& timeline;
  const TextureSet& textures;
  const ChannelLogo* logo;
  const Overlays* overlays;
  int width, height;
};
