#pragma once
#include <cstddef>
#include <memory>

// Size rules of the library for each colour type (tzColorType.h). Unknown codes give 0.
int RowBytes(int colorType, int width);   // bytes per row of the first plane
int BytesPerPixel(int colorType);
// Size of a padded pixel buffer: height * RowBytes for YUV10, else width * BytesPerPixel * height.
// For the 4:2:0 types it is larger than the layout needs.
int FrameBytes(int colorType, int width, int height);

// The exact plain frame layout that Import reads and Export writes:
//   - first-plane rows of PlainRowBytes bytes (RowBytes, except RGB32 rows of 4 * width
//     bytes, the row every RGB32 source delivers);
//   - 4:4:4 types: three planes of height rows of width bytes;
//   - YV12 / IYUV: two chroma planes of (height + 1) / 2 rows of (width + 1) / 2 bytes;
//   - YV16: two chroma planes of height rows of (width + 1) / 2 bytes.
// Every plane starts right after the previous one. A plain buffer handed to Import must hold
// PlainFrameBytes bytes; for odd sizes that is more than height * row size of some sources,
// so scratch buffers are sized with the larger of the two.
int PlainRowBytes(int colorType, int width);
size_t PlainFrameBytes(int colorType, int width, int height);

// One frame held in a buffer whose rows and columns are padded: the frame size rounded up to
// a multiple of 16 in each direction plus an optional border on all four sides. The margins
// repeat the frame's edge pixels, so block-wise code can read beyond the frame edge safely.
//
// Padded layout (B = border, S = rowStride, PW x PH = padded size):
//   - RGB24, RGB32, YUY2, UYVY, Y: one plane of PH rows of S bytes; visible pixel (r, c) at
//     row B + r, column B + c;
//   - YUV (4:4:4): three such planes of S bytes per row, plane i at i * S * PH;
//   - YV12 / IYUV: luma plane, then chroma planes at S*PH and S*PH*5/4 of PH/2 rows of S/2
//     bytes, visible area from row and column B/2; chroma order as in the plain layout;
//   - YV16: chroma planes at S*PH and S*PH*3/2 of PH rows of S/2 bytes, visible from row B,
//     column B/2;
//   - YUV10 and 14: plain rows copied to byte offset B*S + B, margins not filled.
class tzVideoFrame {
 public:
  tzVideoFrame() = default;
  tzVideoFrame(const tzVideoFrame&) = delete;
  tzVideoFrame& operator=(const tzVideoFrame&) = delete;

  // Sets the geometry; allocates only when the frame has margins. Negative sizes count as 0;
  // the border is rounded up to a multiple of 8. A geometry whose padded buffer would not fit
  // the int size rules is treated as an empty frame.
  void Configure(int width, int height, int colorType, int requestedBorder);
  // Configure, then make sure the storage holds FrameBytes of the padded size.
  void ConfigureAndAllocate(int width, int height, int colorType, int requestedBorder);
  // Fills the frame from a plain buffer of PlainFrameBytes bytes of the configured size and
  // type, then fills the margins. Remembers the buffer in plainBuffer.
  void Import(const unsigned char* plain);
  // Writes the visible area into a plain buffer (the padding bytes at the end of RGB rows are
  // not written). Does nothing without storage or when plain is the pixel buffer itself.
  void Export(unsigned char* plain) const;
  // Makes sure the pixel storage holds n bytes: when it is smaller, the old storage is
  // released and n zeroed bytes are allocated (old contents are not kept). When memory runs
  // out the frame is left without storage.
  void EnsureCapacity(size_t n);

  // True when the padded buffer differs from the plain frame layout.
  bool HasPadding() const { return paddedWidth != width || paddedHeight != height || border > 0; }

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
};
