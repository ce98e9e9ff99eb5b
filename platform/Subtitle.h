#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clip.h"

// Where and how a caption is drawn. (x, y) is the top left corner of the text's line box;
// a halo of about a ninth of the size (1 to 4 pixels) surrounds the letters.
struct SubtitleStyle {
  double x = 8.0;
  double y = 8.0;
  double size = 18.0;             // pixel height of the line
  uint32_t textColor = 0xFFFF00;  // $AARRGGBB; AA = 0 opaque, $FF invisible
  uint32_t haloColor = 0x000000;
  int firstFrame = 0;
  int lastFrame = -1;             // -1: to the end
};

extern const char* const kSubtitleFontPath;

// The child with the text drawn on frames firstFrame..lastFrame. The text is rendered once
// here; frames only blend the cached picture. Null with *error when the font cannot be used.
ClipPtr MakeSubtitleClip(ClipPtr child, const std::string& text, const SubtitleStyle& style, std::string* error);

// The letters of `text` in the caption font at `pixelSize`, as coverage 0..255 in a box of
// at most maxWidth columns (the line's full height); an empty box when nothing is drawn.
struct TextCoverage {
  int width = 0, height = 0;
  std::vector<uint8_t> alpha;
};
bool RenderTextCoverage(const std::string& text, int pixelSize, int maxWidth, TextCoverage* out, std::string* error);
