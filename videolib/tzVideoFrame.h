#pragma once
#include <cstddef>
#include <memory>

// Size rules of the library for a plain frame buffer of each colour type.
int RowBytes(int colorType, int width);   // bytes per row of a plain buffer
int BytesPerPixel(int colorType);
int FrameBytes(int colorType, int width, int height);  // size of a padded pixel buffer

// One frame held in a buffer whose rows and columns are padded to multiples of 16 plus an
// optional border, with the margins filled by repeating the edge pixels.
class tzVideoFrame {
 public:
  tzVideoFrame() = default;
  tzVideoFrame(const tzVideoFrame&) = delete;
  tzVideoFrame& operator=(const tzVideoFrame&) = delete;

  void Configure(int width, int height, int colorType, int requestedBorder);
  void ConfigureAndAllocate(int width, int height, int colorType, int requestedBorder);
  // Fills the frame from a plain buffer of one frame of the configured size and type.
  void Import(const unsigned char* plain);
  // Writes the visible area into a plain buffer.
  void Export(unsigned char* plain) const;
  // Makes sure the pixel storage holds n bytes; grows only, old contents are not kept.
  void EnsureCapacity(size_t n);

  int width = 0;
  int height = 0;
  int colorType = 0;
  int border = 0;
  int paddedWidth = 0;
  int paddedHeight = 0;
  int rowStride = 0;
  std::unique_ptr<unsigned char[]> pixels;
  size_t capacity = 0;
  const unsigned char* plainBuffer = nullptr;  // not owned: the plain buffer of the last Import

  bool HasPadding() const { return paddedWidth != width || paddedHeight != height || border > 0; }
};
