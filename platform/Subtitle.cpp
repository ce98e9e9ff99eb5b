/*
 * Draws a line of text with FreeType and blends it, with a halo around the letters, into the
 * frames of a clip. MakeSubtitleClip checks the style, RenderText turns the text into two coverage
 * maps, and the SubtitleClip constructor scales these once into overlays for the luma and chroma
 * planes. GetFrame then lets the child fill the buffer and blends the overlays over it, for frames
 * within the style's range. A picture or overlay of width 0 means there is nothing to draw and is
 * no error. RenderTextCoverage shares the drawing step but hands out the letters alone.
 */
#include "platform/Subtitle.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "mediatypes/tzColorType.h"
#include "platform/ScriptClips.h"

const char* const kSubtitleFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

namespace {

struct FtLibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FtFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtLibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, FtLibraryDeleter>;
using FtFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter>;

// Coverage of the letters and of their halo, 0..255, in one box.
struct TextPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> text, halo;
};

// UTF-8 to code points; a byte that is no valid sequence stands for itself (Latin-1).
std::vector<uint32_t> DecodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many bytes follow. For "é" as C3 A9, extra is 1 and cp starts as 3;
    // the loop then makes (3 << 6) | 0x29 = 0xE9.
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Continuation bytes without a lead, and bytes that can lead no sequence, are marked invalid.
    if (c >= 0xF8 || (c >= 0x80 && c < 0xC0)) extra = -1;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    // Checks that the whole sequence lies within the string before the loop reads it.
    bool valid = extra >= 0 && i + size_t(extra) < s.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; valid && k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((d & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!valid || extra < 0) {
      out.push_back(c);
      // Moves on by one byte only, so the bytes after a broken lead are decoded afresh.
      ++i;
    } else {
      out.push_back(cp);
      i += size_t(extra) + 1;
    }
  }
  return out;
}

// maxWidth bounds the picture to what can show in the frame, so that a long caption in a
// large size costs no more than the frame's width.
bool RenderText(const std::string& text, int pixelSize, int haloRadius, int maxWidth, TextPicture& picture,
                std::string* error) {
  FT_Library rawLibrary = nullptr;
  if (FT_Init_FreeType(&rawLibrary) != 0) {
    if (error) *error = "cannot start FreeType";
    return false;
  }
  FtLibraryPtr library(rawLibrary);
  FT_Face rawFace = nullptr;
  if (FT_New_Face(library.get(), kSubtitleFontPath, 0, &rawFace) != 0) {
    if (error) *error = std::string("cannot load the font '") + kSubtitleFontPath + "'";
    return false;
  }
  // Declared after library and so released before it. FT_Done_FreeType also destroys the faces
  // still open, which would leave this pointer dangling.
  FtFacePtr face(rawFace);
  if (FT_Set_Pixel_Sizes(face.get(), 0, FT_UInt(pixelSize)) != 0) {
    if (error) *error = "the font cannot be drawn at size " + std::to_string(pixelSize);
    return false;
  }
  // Metrics come in 1/64 pixel. Both values round away from the baseline: 15.25 pixels up (976)
  // becomes 16, and -3.5 (-224) becomes -4, because the shift rounds down.
  const int ascender = int((face->size->metrics.ascender + 63) >> 6);
  const int descender = int(face->size->metrics.descender >> 6);  // negative
  const std::vector<uint32_t> codes = DecodeUtf8(text);

  // Pass 0 measures the ink's horizontal extent, pass 1 draws it.
  int minX = INT_MAX, maxX = INT_MIN;
  // Both passes must move the pen alike, or the extent measured in the first would not fit the
  // letters drawn in the second.
  for (int pass = 0; pass < 2; ++pass) {
    long pen = 0;
    FT_UInt previous = 0;
    for (uint32_t code : codes) {
      FT_UInt glyph = FT_Get_Char_Index(face.get(), code);
      // Glyph 0 stands for a character the font lacks, and such a glyph takes no part in kerning.
      if (previous && glyph && FT_HAS_KERNING(face.get())) {
        FT_Vector kern{};
        FT_Get_Kerning(face.get(), previous, glyph, FT_KERNING_DEFAULT, &kern);
        pen += kern.x >> 6;
      }
      previous = glyph;
      // A glyph that fails to load is left out and does not move the pen, in both passes alike.
      if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      int left = int(pen) + slot->bitmap_left;
      if (pass == 0) {
        // Spaces have no bitmap and move the pen without widening the extent.
        if (bitmap.width > 0) {
          minX = std::min(minX, left);
          maxX = std::max(maxX, left + int(bitmap.width));
        }
      } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // The baseline lies ascender rows below the halo margin. With ascender 16, bitmap_top 12
        // and haloRadius 2 the glyph starts at row 6.
        int top = ascender - slot->bitmap_top + haloRadius;
        // Subtracting minX puts the leftmost ink right behind the halo margin, even where a glyph
        // reaches left of the pen's start.
        int x0 = left - minX + haloRadius;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
          int y = top + int(row);
          if (y < 0 || y >= picture.height) continue;
          // Rows are pitch bytes apart, which may differ from the bitmap's width.
          const unsigned char* src = bitmap.buffer + long(row) * bitmap.pitch;
          for (unsigned col = 0; col < bitmap.width; ++col) {
            int x = x0 + int(col);
            if (x < 0 || x >= picture.width) continue;
            uint8_t& d = picture.text[size_t(y) * size_t(picture.width) + size_t(x)];
            // Neighbouring glyph boxes can overlap; the maximum keeps the later one from wiping
            // out ink of the earlier.
            d = std::max<uint8_t>(d, src[col]);
          }
        }
      }
      pen += slot->advance.x >> 6;
    }
    if (pass == 0) {
      if (minX > maxX) return true;  // nothing to draw
      // The ink plus a margin for the halo on both sides; what lies beyond maxWidth is cut off by
      // the x test of pass 1.
      picture.width = std::min(maxX - minX + 2 * haloRadius, maxWidth);
      if (picture.width <= 0) return true;
      // Uses the font's metrics and not the ink, so the baseline sits at the same row whatever
      // letters the text has.
      picture.height = ascender - descender + 2 * haloRadius;
      picture.text.assign(size_t(picture.width) * size_t(picture.height), 0);
    }
  }

  // The halo is the letters widened by a disc of haloRadius.
  picture.halo.assign(picture.text.size(), 0);
  // The added haloRadius rounds the disc out. For radius 2 the limit is 6, so offset (2, 1) with 5
  // is inside and (2, 2) with 8 is outside. Radius 0 makes the halo a copy of the letters.
  const int r2 = haloRadius * haloRadius + haloRadius;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      uint8_t best = 0;
      for (int dy = -haloRadius; dy <= haloRadius; ++dy) {
        int yy = y + dy;
        if (yy < 0 || yy >= picture.height) continue;
        for (int dx = -haloRadius; dx <= haloRadius; ++dx) {
          int xx = x + dx;
          if (xx < 0 || xx >= picture.width || dx * dx + dy * dy > r2) continue;
          best = std::max(best, picture.text[size_t(yy) * size_t(picture.width) + size_t(xx)]);
        }
      }
      picture.halo[size_t(y) * size_t(picture.width) + size_t(x)] = best;
    }
  return true;
}

// Alpha 0 keeps base and 255 gives color. Base 16, color 235 and alpha 128 give 16 + 219 * 128 /
// 255 = 125. The result lies between the two, so the cast loses nothing.
inline uint8_t Blend(uint8_t base, uint8_t color, int alpha) {
  return uint8_t(int(base) + ((int(color) - int(base)) * alpha) / 255);
}

// Alpha maps of the caption in the frame's planes, clipped to the frame.
struct PlaneOverlay {
  int x0 = 0, y0 = 0, width = 0, height = 0;  // in the plane's samples
  std::vector<uint8_t> text, halo;
};

class SubtitleClip : public Clip {
 public:
  SubtitleClip(ClipPtr child, const TextPicture& picture, const SubtitleStyle& style, int haloRadius)
      : child(std::move(child)), first(style.firstFrame) {
    // Reads through the member, since the parameter of the same name has been moved from.
    const ClipInfo& info = this->child->Info();
    // A negative lastFrame means up to the end of the clip.
    last = style.lastFrame < 0 ? info.frameCount - 1 : style.lastFrame;
    textColor = RgbToYuv(style.textColor & 0xFFFFFF);
    haloColor = RgbToYuv(style.haloColor & 0xFFFFFF);
    // The top byte of a colour is its transparency: 0 gives opacity 255, 0x80 gives 127 and 0xFF
    // gives 0.
    const int textOpacity = 255 - int(style.textColor >> 24), haloOpacity = 255 - int(style.haloColor >> 24);
    // Shifts the box by the halo margin, so that the ink itself, and not the halo, begins at
    // style.x.
    const int ox = int(std::lround(style.x)) - haloRadius, oy = int(std::lround(style.y)) - haloRadius;

    // Coverage at frame pixel (x, y), scaled by the colour's opacity.
    auto at = [&](const std::vector<uint8_t>& map, int opacity, int x, int y) -> int {
      int px = x - ox, py = y - oy;
      // Zero outside the picture lets build sum whole blocks that overhang the caption's edge.
      if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) return 0;
      return map[size_t(py) * size_t(picture.width) + size_t(px)] * opacity / 255;
    };
    // Plane sample (sx, sy) covers luma pixels [sx*sx_step, +sx_step) x [sy*sy_step, +sy_step).
    auto build = [&](PlaneOverlay& plane, int stepX, int stepY, int planeW, int planeH) {
      int x0 = std::max(0, ox / stepX), y0 = std::max(0, oy / stepY);
      // The end rounds up, so a partly covered sample is kept. With ox 5, width 10 and step 2 the
      // samples are 2 to 7, covering luma pixels 4 to 15 for ink box 5 to 14.
      int x1 = std::min(planeW, (ox + picture.width + stepX - 1) / stepX);
      int y1 = std::min(planeH, (oy + picture.height + stepY - 1) / stepY);
      // Entirely outside the plane: the overlay keeps width and height 0, and Apply has nothing to
      // loop over.
      if (x1 <= x0 || y1 <= y0) return;
      plane.x0 = x0, plane.y0 = y0, plane.width = x1 - x0, plane.height = y1 - y0;
      plane.text.resize(size_t(plane.width) * size_t(plane.height));
      plane.halo.resize(plane.text.size());
      const int n = stepX * stepY;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          int t = 0, h = 0;
          for (int dy = 0; dy < stepY; ++dy)
            for (int dx = 0; dx < stepX; ++dx) {
              t += at(picture.text, textOpacity, sx * stepX + dx, sy * stepY + dy);
              h += at(picture.halo, haloOpacity, sx * stepX + dx, sy * stepY + dy);
            }
          size_t i = size_t(sy - y0) * size_t(plane.width) + size_t(sx - x0);
          // The mean over the block, so chroma at an edge is tinted in proportion to the luma
          // pixels covered.
          plane.text[i] = uint8_t(t / n);
          plane.halo[i] = uint8_t(h / n);
        }
    };
    if (picture.width > 0) {
      build(luma, 1, 1, info.width, info.height);
      // YUY2 halves chroma across but not down; the other layout halves it both ways.
      if (info.colorType == tzColorType::YUY2)
        build(chroma, 2, 1, info.width / 2, info.height);
      else
        build(chroma, 2, 2, info.width / 2, info.height / 2);
    }
  }

  const ClipInfo& Info() const override { return child->Info(); }

  bool GetFrame(int n, uint8_t* dst) override {
    // The child must write the picture first, because the caption is blended into what dst already
    // holds.
    if (!child->GetFrame(n, dst)) return false;
    const ClipInfo& info = child->Info();
    // The range test below uses the nearest existing frame for a number outside the clip.
    n = std::clamp(n, 0, std::max(0, info.frameCount - 1));
    if (n < first || n > last || luma.width == 0) return true;
    const size_t w = size_t(info.width), h = size_t(info.height);
    if (info.colorType == tzColorType::YUY2) {
      // Packed bytes run Y U Y V: luma is every second byte, while U and V each come once in four
      // bytes, at offsets 1 and 3.
      Apply(luma, dst, 2 * w, 2, 0, textColor.y, haloColor.y);
      Apply(chroma, dst, 2 * w, 4, 1, textColor.u, haloColor.u);
      Apply(chroma, dst, 2 * w, 4, 3, textColor.v, haloColor.v);
    } else {
      const size_t cw = w / 2, ch = h / 2;
      Apply(luma, dst, w, 1, 0, textColor.y, haloColor.y);
      // The planes follow each other as Y, V, U, so V is written straight after the w * h luma
      // bytes.
      Apply(chroma, dst + w * h, cw, 1, 0, textColor.v, haloColor.v);
      Apply(chroma, dst + w * h + cw * ch, cw, 1, 0, textColor.u, haloColor.u);
    }
    return true;
  }

 private:
  // Blends halo, then letters, into one plane whose samples lie `step` bytes apart from
  // `offset` on rows of `pitch` bytes.
  static void Apply(const PlaneOverlay& plane, uint8_t* base, size_t pitch, size_t step, size_t offset,
                    uint8_t text, uint8_t halo) {
    for (int y = 0; y < plane.height; ++y) {
      uint8_t* row = base + size_t(plane.y0 + y) * pitch + size_t(plane.x0) * step + offset;
      const uint8_t* t = &plane.text[size_t(y) * size_t(plane.width)];
      const uint8_t* hl = &plane.halo[size_t(y) * size_t(plane.width)];
      for (int x = 0; x < plane.width; ++x) {
        uint8_t& p = row[size_t(x) * step];
        // The order matters: letters go over the halo, which covers the same pixels and would tint
        // them if it came last.
        p = Blend(Blend(p, halo, hl[x]), text, t[x]);
      }
    }
  }

  ClipPtr child;
  // Both ends are inclusive.
  int first, last = 0;
  YuvColor textColor, haloColor;
  PlaneOverlay luma, chroma;
};

}  // namespace

ClipPtr MakeSubtitleClip(ClipPtr child, const std::string& text, const SubtitleStyle& style, std::string* error) {
  // Phrased as a negated range so that NaN, which fails every comparison, is rejected too.
  if (!(style.size >= 1.0 && style.size <= 1000.0)) {
    if (error) *error = "the size must lie between 1 and 1000";
    return nullptr;
  }
  // The bound also keeps the rounding to int and the sums made from it later well within range.
  if (!std::isfinite(style.x) || !std::isfinite(style.y) || std::fabs(style.x) > 1e6 || std::fabs(style.y) > 1e6) {
    if (error) *error = "the position lies far outside the frame";
    return nullptr;
  }
  const int pixelSize = int(std::lround(style.size));
  // Grows with the letters between fixed limits: size 5 gives 1, 18 gives 2 and 60 gives 4.
  const int haloRadius = std::clamp(int(std::lround(style.size / 9.0)), 1, 4);
  const int left = int(std::lround(style.x)) - haloRadius;
  // A caption starting left of the frame needs its hidden part drawn as well. With left -52, frame
  // width 640 and radius 2 the bound is 52 + 640 + 4 = 696.
  const int maxWidth = std::max(0, -left) + child->Info().width + 2 * haloRadius;
  TextPicture picture;
  // A caption that starts right of the frame is not drawn at all; the picture stays empty and the
  // clip passes its frames through unchanged.
  if (left < child->Info().width && !RenderText(text, pixelSize, haloRadius, maxWidth, picture, error)) return nullptr;
  return std::make_shared<SubtitleClip>(std::move(child), picture, style, haloRadius);
}

bool RenderTextCoverage(const std::string& text, int pixelSize, int maxWidth, TextCoverage* out, std::string* error) {
  TextPicture picture;
  // Radius 0 leaves no margin, so the ink starts at column 0. On failure out is left untouched;
  // blank text succeeds with width 0.
  if (!RenderText(text, pixelSize, 0, maxWidth, picture, error)) return false;
  out->width = picture.width;
  out->height = picture.height;
  out->alpha = std::move(picture.text);
  return true;
}
