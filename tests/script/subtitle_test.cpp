// Captions drawn into YV12 and YUY2 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/Script.h"

namespace {

// Renders the same grey clip with and without a caption and compares the two frames byte by byte.
// There is no stored reference picture: the tests count light, dark and changed bytes and check
// where they lie. Render evaluates both scripts and returns the pair with the clip's properties,
// from which the tests work out the plane and row positions.
struct Frames {
  ClipInfo info;
  std::vector<uint8_t> plain, captioned;
};

Frames Render(const std::string& pixelType, const std::string& subtitleArgs, int frame = 0) {
  ScriptEngine engine;
  std::string error;
  // Mid grey leaves room on both sides, so light letters and a dark halo can each be told from the
  // background.
  std::string base = "BlankClip(length=3, width=160, height=120, color=$808080, pixel_type=\"" + pixelType + "\")";
  ClipPtr plain = engine.EvaluateText(base, "t.avs", &error);
  ClipPtr captioned = engine.EvaluateText(base + ".Subtitle(" + subtitleArgs + ")", "t.avs", &error);
  EXPECT_TRUE(plain && captioned) << error;
  Frames f;
  // A failed EXPECT does not stop the function, so this return keeps the missing clip from being
  // dereferenced.
  if (!plain || !captioned) return f;
  f.info = plain->Info();
  f.plain.resize(ClipFrameSize(f.info));
  f.captioned.resize(f.plain.size());
  EXPECT_TRUE(plain->GetFrame(frame, f.plain.data()));
  EXPECT_TRUE(captioned->GetFrame(frame, f.captioned.data()));
  return f;
}

TEST(ScriptSubtitle, DrawsLightLettersWithADarkHaloAtTheTopLeft) {
  Frames f = Render("YV12", "\"Commercial\"");
  const int w = f.info.width, h = f.info.height;
  int light = 0, dark = 0, changedOutside = 0, maxX = 0, maxY = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t before = f.plain[size_t(y * w + x)], after = f.captioned[size_t(y * w + x)];
      if (after == before) continue;
      maxX = std::max(maxX, x), maxY = std::max(maxY, y);
      if (after >= 180) ++light;
      if (after <= 40) ++dark;
      if (y >= 40) ++changedOutside;
    }
  EXPECT_GT(light, 50);
  EXPECT_GT(dark, 50);
  EXPECT_EQ(changedOutside, 0);
  EXPECT_GT(maxX, 60);  // the whole word, not one letter
  EXPECT_LT(maxY, 40);
  // Yellow letters pull U down; the chroma planes change only near the text.
  const size_t luma = size_t(w * h), chroma = size_t(w / 2 * (h / 2));
  int lowU = 0;
  // YV12 stores V before U, so U begins one chroma plane after the luma.
  for (size_t i = 0; i < chroma; ++i) lowU += f.captioned[luma + chroma + i] < 100;
  EXPECT_GT(lowU, 10);
  EXPECT_TRUE(std::equal(f.plain.begin() + luma + size_t(w / 2 * 20), f.plain.begin() + luma + chroma,
                         f.captioned.begin() + luma + size_t(w / 2 * 20)));
}

TEST(ScriptSubtitle, HonoursFrameRangeAndYuy2) {
  // The range includes both ends, so 1 to 1 captions frame 1 alone and frame 2 must stay
  // untouched.
  Frames outside = Render("YV12", "\"x\", first_frame=1, last_frame=1", 2);
  EXPECT_EQ(outside.plain, outside.captioned);
  Frames inside = Render("YV12", "\"x\", first_frame=1, last_frame=1", 1);
  EXPECT_NE(inside.plain, inside.captioned);

  Frames yuy2 = Render("YUY2", "\"Programme\", x=100, y=60");
  const int pitch = 2 * yuy2.info.width;
  int changedAbove = 0, light = 0;
  for (int y = 0; y < yuy2.info.height; ++y)
    for (int x = 0; x < pitch; ++x) {
      size_t i = size_t(y * pitch + x);
      if (yuy2.plain[i] == yuy2.captioned[i]) continue;
      if (y < 55) ++changedAbove;
      // Even bytes of a YUY2 row are luma; odd ones are U or V and say nothing about brightness.
      if (x % 2 == 0 && yuy2.captioned[i] >= 180) ++light;
    }
  EXPECT_EQ(changedAbove, 0);
  EXPECT_GT(light, 30);

  // Captions that run off any edge are cut there (the sanitizer build checks the bounds).
  for (const char* type : {"YV12", "YUY2"})
    for (const char* place : {"x=150, y=110", "x=-20, y=-10", "x=-1000, y=5000"}) {
      Frames edge = Render(type, std::string("\"Edge of the frame\", ") + place);
      EXPECT_EQ(edge.captioned.size(), edge.plain.size()) << type << " " << place;
    }
}

}  // namespace
