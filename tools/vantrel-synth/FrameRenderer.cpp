/*
 * Paints one frame in layers, each over the one before: textured picture, moving shapes, black
 * bars, overlays and finally the logo. Black shots replace everything below the logo with a plain
 * fill. Positions and fades follow from the frame's distance to the start of its shot, not from an
 * earlier frame. The picture is a repeating tile read with bilinear blending in 16.16 fixed point:
 * Fixed makes the coordinates, BlendRows mixes two tile rows once per line, and SampleRow then
 * mixes two neighbours for each pixel. Small tables hold the effect of contrast, tint and fade.
 */
#include "tools/vantrel-synth/FrameRenderer.h"

#include "tools/vantrel-synth/Overlays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t kBlackLuma = 16, kGreyChroma = 128;

// 16 to 235 is the nominal luma range of limited-range video; chroma below may go up to 240.
uint8_t ClampLuma(int v) { return static_cast<uint8_t>(std::clamp(v, 16, 235)); }
uint8_t ClampChroma(int v) { return static_cast<uint8_t>(std::clamp(v, 16, 240)); }

void FillPlane(uint8_t* plane, int stride, int x0, int y0, int x1, int y1, uint8_t value) {
  // A negative width would become a huge size_t in memset; a negative height simply ends the loop.
  if (x1 <= x0) return;
  for (int y = y0; y < y1; ++y) std::memset(plane + static_cast<size_t>(y) * stride + x0, value, x1 - x0);
}

// 16.16 fixed point, wrapped to 32 bits: tile coordinates repeat every 2^(16 + bits), which
// 2^32 is a multiple of, so the wrap never shows.
uint32_t Fixed(double v) {
  // fmod keeps the sign, so negative coordinates are moved up by one whole wrap: -0.25 becomes
  // 65535.75, three quarters into the last texel of a tile.
  double wrapped = std::fmod(v, 65536.0);
  if (wrapped < 0) wrapped += 65536.0;
  // Rounding can reach exactly 2^32, which fits the 64-bit step and then wraps to 0.
  return static_cast<uint32_t>(static_cast<int64_t>(std::llround(wrapped * 65536.0)));
}

// One row of a square tile of 2^bits texels, blended between two tile rows at 16.16 v, with
// the first texel repeated at the end so that horizontal blending needs no wrap.
inline void BlendRows(const uint8_t* tile, int bits, uint32_t v, uint8_t* out) {
  const uint32_t mask = (1u << bits) - 1, n = 1u << bits;
  // The row after the last is the first, so the tile joins up vertically.
  uint32_t y0 = (v >> 16) & mask, y1 = (y0 + 1) & mask;
  // Eight bits of the fraction are the weight, and both weights add up to 256: texels 100 and 200
  // at a quarter of the way give 125.
  int fy = (v >> 8) & 255;
  const uint8_t* r0 = tile + (static_cast<size_t>(y0) << bits);
  const uint8_t* r1 = tile + (static_cast<size_t>(y1) << bits);
  for (uint32_t x = 0; x < n; ++x) out[x] = static_cast<uint8_t>((r0[x] * (256 - fy) + r1[x] * fy) >> 8);
  out[n] = out[0];
}

// Horizontal blend within a row made by BlendRows, at 16.16 u.
inline int SampleRow(const uint8_t* row, int bits, uint32_t u) {
  // x0 is at most 2^bits - 1, so x0 + 1 reaches no further than the repeated texel.
  uint32_t x0 = (u >> 16) & ((1u << bits) - 1);
  int fx = (u >> 8) & 255;
  return (row[x0] * (256 - fx) + row[x0 + 1] * fx) >> 8;
}

}  // namespace

PictureArea ActivePicture(Framing bars, int width, int height) {
  switch (bars) {
    case Framing::Letterbox: {
      // A 2.35:1 film inside the 16:9 frame.
      int bar = static_cast<int>(std::lround(height * (1 - (16.0 / 9.0) / 2.35) / 4)) * 2;
      // For a height of 1080 each bar is 132 rows and 816 remain. Rounding half the bar and
      // doubling it keeps the edges on whole chroma rows.
      return {0, bar, width, height - bar};
    }
    case Framing::Pillarbox: {
      // 4:3 material inside the 16:9 frame.
      int bar = static_cast<int>(std::lround(width / 8.0 / 2)) * 2;
      // A width of 1920 gives bars of 240 and a picture of 1440, which is 4:3 at 1080 rows.
      return {bar, 0, width - bar, height};
    }
    case Framing::None: break;
  }
  return {0, 0, width, height};
}

FrameRenderer::FrameRenderer(const Timeline& timeline, const TextureSet& textures, const ChannelLogo* logo,
                             const Overlays* overlays)
    : timeline(timeline), textures(textures), logo(logo), overlays(overlays), width(timeline.width),
      height(timeline.height) {}

FrameRenderer::Rect FrameRenderer::ActiveArea(Framing bars) const {
  const PictureArea a = ActivePicture(bars, width, height);
  return {a.x0, a.y0, a.x1, a.y1};
}

void FrameRenderer::Render(int frame, const PlaneSet& planes) const {
  const Shot& shot = timeline.ShotAt(frame);
  int local = frame - shot.first;
  if (shot.kind == ShotKind::BreakBlack || shot.kind == ShotKind::DipBlack) {
    FillPlane(planes.y, planes.yStride, 0, 0, width, height, kBlackLuma);
    FillPlane(planes.u, planes.cStride, 0, 0, width / 2, height / 2, kGreyChroma);
    FillPlane(planes.v, planes.cStride, 0, 0, width / 2, height / 2, kGreyChroma);
  } else {
    double fade = 1.0;
    if (local < shot.fadeIn) fade = (local + 1.0) / (shot.fadeIn + 1.0);
    // The min lets the darker fade win where both overlap in a short shot; with fadeOut 3 the last
    // frames stand at 3/4, 2/4 and 1/4.
    if (shot.length - local <= shot.fadeOut) fade = std::min(fade, (shot.length - local) / (shot.fadeOut + 1.0));
    Rect area = ActiveArea(shot.look.bars);
    DrawPicture(shot, local, fade, area, planes);
    DrawShapes(shot, local, fade, area, planes);
    // Picture and shapes are clipped to the area, so the bars must be painted too or the planes
    // would keep their former content there.
    FillBars(area, planes);
    // Comes after the bars because captions and ticker may lie on the lower one.
    if (overlays) overlays->Draw(shot, frame, fade, area.x0, area.x1, planes);
  }
  // The logo ignores the picture's fade and has its own ramp, so it can stay on over black.
  if (logo && shot.logo) {
    int scale = 256;
    // With 8 fade frames the scale is 0 on the first, 128 on the fifth and 256 from the ninth on.
    // A frame before the start gives no positive scale, so the logo is not drawn.
    if (shot.logoFadeFrames > 0 && frame - shot.logoFadeStart < shot.logoFadeFrames)
      scale = (frame - shot.logoFadeStart) * 256 / shot.logoFadeFrames;
    if (scale > 0) BlendLogo(scale, planes);
  }
}

void FrameRenderer::DrawPicture(const Shot& shot, int local, double fade, const Rect& area,
                                const PlaneSet& planes) const {
  const ShotLook& look = shot.look;
  // Per-frame tables: texel to luma with the shot's contrast and fade, and the vertical
  // gradient row by row.
  uint8_t lumaOf[256];
  // Fading pulls luma towards black at 16, not 0: texel 128 with offset 116 and fade 0.5 gives 66.
  for (int t = 0; t < 256; ++t)
    lumaOf[t] = ClampLuma(static_cast<int>(std::lround(16 + fade * (look.offset + look.gain * (t - 128) - 16))));
  // A negative entry means the texture has no chroma of its own and the shot's choice applies.
  int own = textures.ownChroma[look.texture];
  const ChromaTile& ct = textures.chroma[own >= 0 ? own : look.chroma];
  int8_t chromaU[256], chromaV[256];
  for (int c = -128; c < 128; ++c) {
    double scaled = look.saturation * c * ct.gain;
    // The limit of 100 keeps the value inside int8_t; it is written as a long because std::clamp
    // needs the type that lround returns.
    chromaU[c + 128] = static_cast<int8_t>(std::clamp(std::lround(fade * (look.tintU + scaled)), -100L, 100L));
    chromaV[c + 128] = static_cast<int8_t>(std::clamp(std::lround(fade * (look.tintV + scaled)), -100L, 100L));
  }

  // Scale is in texels per pixel. The exponential changes it by the same ratio each frame, so the
  // zoom looks even: 0.01 doubles it in about 70 frames.
  double scale = look.scale * std::exp(look.zoom * local);
  double centreX = look.camX + look.velX * local * look.scale;
  double centreY = look.camY + look.velY * local * look.scale;
  const uint8_t* tile = textures.luma[look.texture].data();
  uint32_t du = Fixed(scale);
  // Measured from the centre of the frame, so the zoom keeps that point still and bars do not
  // shift the picture.
  uint32_t u0 = Fixed(centreX + (area.x0 - width / 2.0) * scale);
  uint8_t blended[kTileSize + 1], rowLuma[256];
  for (int y = area.y0; y < area.y1; ++y) {
    // The gradient adds minus half its value at the top and nearly plus half at the bottom, so 20
    // runs from -10 to about +10.
    int add = static_cast<int>(std::lround(fade * look.gradient * (static_cast<double>(y) / height - 0.5)));
    // Building the table once per row leaves only a lookup for each pixel.
    for (int t = 0; t < 256; ++t) rowLuma[t] = ClampLuma(lumaOf[t] + add);
    BlendRows(tile, kTileBits, Fixed(centreY + (y - height / 2.0) * scale), blended);
    uint32_t u = u0;
    uint8_t* row = planes.y + static_cast<size_t>(y) * planes.yStride;
    for (int x = area.x0; x < area.x1; ++x, u += du) row[x] = rowLuma[SampleRow(blended, kTileBits, u)];
  }

  // Colour: a quarter-size tile at a quarter of the luma coordinates, so colour follows the
  // camera with the luma detail.
  constexpr int kChromaBits = kTileBits - 2;
  // A chroma pixel spans two luma pixels and a chroma texel four luma texels, hence 2 / 4 of the
  // scale.
  double cscale = scale / 2;  // chroma texels per chroma pixel
  uint32_t cdu = Fixed(cscale);
  // The 0.5 puts the sample in the middle of its pair of luma pixels; the vertical coordinate
  // below does the same.
  uint32_t cu0 = Fixed((centreX + (area.x0 + 0.5 - width / 2.0) * scale) / 4);
  uint8_t colourU[256], colourV[256], blendedU[kChromaTileSize + 1], blendedV[kChromaTileSize + 1];
  for (int c = 0; c < 256; ++c) {
    colourU[c] = ClampChroma(128 + chromaU[c]);
    colourV[c] = ClampChroma(128 + chromaV[c]);
  }
  for (int cy = area.y0 / 2; cy < area.y1 / 2; ++cy) {
    uint32_t v = Fixed((centreY + (2 * cy + 0.5 - height / 2.0) * scale) / 4);
    BlendRows(ct.u.data(), kChromaBits, v, blendedU);
    BlendRows(ct.v.data(), kChromaBits, v, blendedV);
    uint32_t u = cu0;
    uint8_t* ru = planes.u + static_cast<size_t>(cy) * planes.cStride;
    uint8_t* rv = planes.v + static_cast<size_t>(cy) * planes.cStride;
    for (int cx = area.x0 / 2; cx < area.x1 / 2; ++cx, u += cdu) {
      ru[cx] = colourU[SampleRow(blendedU, kChromaBits, u)];
      rv[cx] = colourV[SampleRow(blendedV, kChromaBits, u)];
    }
  }
}

void FrameRenderer::DrawShapes(const Shot& shot, int local, double fade, const Rect& area,
                               const PlaneSet& planes) const {
  for (const Shape& s : shot.look.shapes) {
    double cx = s.cx + s.vx * local, cy = s.cy + s.vy * local;
    int x0 = std::max(area.x0, static_cast<int>(std::floor(cx - s.rx)) & ~1);
    int x1 = std::min(area.x1, static_cast<int>(std::ceil(cx + s.rx)));
    int y0 = std::max(area.y0, static_cast<int>(std::floor(cy - s.ry)) & ~1);
    int y1 = std::min(area.y1, static_cast<int>(std::ceil(cy + s.ry)));
    // A shape that has drifted out of the picture area leaves an empty range.
    if (x0 >= x1 || y0 >= y1) continue;
    int lum = static_cast<int>(std::lround(16 + fade * (s.y - 16)));
    uint8_t u = ClampChroma(static_cast<int>(std::lround(128 + fade * (s.u - 128))));
    uint8_t v = ClampChroma(static_cast<int>(std::lround(128 + fade * (s.v - 128))));
    // Inverse squares are taken once so that the pixel test needs no division; both radii must be
    // above zero.
    double irx2 = 1.0 / (s.rx * s.rx), iry2 = 1.0 / (s.ry * s.ry);
    for (int y = y0; y < y1; ++y) {
      double dy = y + 0.5 - cy, dy2 = dy * dy * iry2;
      uint8_t* row = planes.y + static_cast<size_t>(y) * planes.yStride;
      bool chromaRow = (y & 1) == 0;
      for (int x = x0; x < x1; ++x) {
        double dx = x + 0.5 - cx;
        if (s.ellipse ? dx * dx * irx2 + dy2 > 1.0 : std::fabs(dx) > s.rx || std::fabs(dy) > s.ry) continue;
        // Shading runs across the shape from minus half of shade at the left edge to plus half at
        // the right.
        row[x] = ClampLuma(lum + static_cast<int>(s.shade * dx / s.rx * 0.5));
        // Each chroma sample follows the top left pixel of its 2x2 block and is coloured only when
        // that pixel is inside the shape.
        if (chromaRow && (x & 1) == 0) {
          planes.u[static_cast<size_t>(y / 2) * planes.cStride + x / 2] = u;
          planes.v[static_cast<size_t>(y / 2) * planes.cStride + x / 2] = v;
        }
      }
    }
  }
}

void FrameRenderer::FillBars(const Rect& area, const PlaneSet& planes) const {
  const int cw = width / 2, ch = height / 2;
  // Top and bottom bars take the full width and the side bars only the rows between them; without
  // bars all four are empty.
  FillPlane(planes.y, planes.yStride, 0, 0, width, area.y0, kBlackLuma);
  FillPlane(planes.y, planes.yStride, 0, area.y1, width, height, kBlackLuma);
  FillPlane(planes.y, planes.yStride, 0, area.y0, area.x0, area.y1, kBlackLuma);
  FillPlane(planes.y, planes.yStride, area.x1, area.y0, width, area.y1, kBlackLuma);
  for (uint8_t* plane : {planes.u, planes.v}) {
    FillPlane(plane, planes.cStride, 0, 0, cw, area.y0 / 2, kGreyChroma);
    FillPlane(plane, planes.cStride, 0, area.y1 / 2, cw, ch, kGreyChroma);
    FillPlane(plane, planes.cStride, 0, area.y0 / 2, area.x0 / 2, area.y1 / 2, kGreyChroma);
    FillPlane(plane, planes.cStride, area.x1 / 2, area.y0 / 2, cw, area.y1 / 2, kGreyChroma);
  }
}

// There is no clipping here, so the logo's rectangle must lie inside the frame, at an even
// position.
void FrameRenderer::BlendLogo(int alphaScale, const PlaneSet& planes) const {
  const ChannelLogo& l = *logo;
  for (int y = 0; y < l.height; ++y) {
    uint8_t* row = planes.y + static_cast<size_t>(l.y + y) * planes.yStride + l.x;
    const uint8_t* a = l.alpha.data() + static_cast<size_t>(y) * l.width;
    const uint8_t* lum = l.luma.data() + static_cast<size_t>(y) * l.width;
    for (int x = 0; x < l.width; ++x) {
      int alpha = a[x] * alphaScale >> 8;
      // The 127 rounds the division: 100 under luma 200 at alpha 128 becomes 150, and alpha 0
      // leaves the pixel as it was.
      row[x] = static_cast<uint8_t>(row[x] + (((lum[x] - row[x]) * alpha + 127) / 255));
    }
  }
  const int cw = l.width / 2;
  for (int y = 0; y < l.height / 2; ++y) {
    size_t offset = static_cast<size_t>(l.y / 2 + y) * planes.cStride + l.x / 2;
    const size_t src = static_cast<size_t>(y) * cw;
    for (int x = 0; x < cw; ++x) {
      // Chroma has its own opacity at half size but the same fade scale, so colour and brightness
      // appear together.
      int alpha = l.chromaAlpha[src + x] * alphaScale >> 8;
      uint8_t& u = planes.u[offset + x];
      uint8_t& v = planes.v[offset + x];
      u = static_cast<uint8_t>(u + (((l.u[src + x] - u) * alpha + 127) / 255));
      v = static_cast<uint8_t>(v + (((l.v[src + x] - v) * alpha + 127) / 255));
    }
  }
}
