/*
 * Holds video frames in padded buffers and converts them to and from packed plain frames. The size
 * rules turn a colour type and width into byte counts, and Configure derives the padded geometry
 * with them. PlanesOf turns that geometry into one description per plane, which Import, Export and
 * the margin filling share, so both directions agree on where pixels lie. Storage is reused while
 * it is large enough. A frame has to be configured before Import, and Export needs storage that
 * has been filled.
 */
#include "videolib/tzVideoFrame.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "mediatypes/tzColorType.h"

namespace {

// Bytes per pixel of the first plane: the unit in which margins repeat pixels.
int FirstPlaneBytesPerPixel(int colorType) {
  switch (colorType) {
    case tzColorType::RGB24: return 3;
    case tzColorType::RGB32: return 4;
    case tzColorType::YUY2:
    case tzColorType::UYVY: return 2;
    default: return 1;
  }
}

bool IsYuv444(int t) { return t == tzColorType::YUV || (t >= 9 && t <= 12); }
bool IsYuv420(int t) { return t == tzColorType::YV12 || t == tzColorType::IYUV; }
bool IsRowCopied(int t) { return t == tzColorType::YUV10 || t == tzColorType::Type14; }

// Rows are rounded up to whole units: 5 pixels take 15, rounded to 16 bytes, as RGB24 and 20,
// rounded to 24, as RGB32; 7 pixels of YUV10 take two groups of 16 bytes. The 64-bit result lets
// Configure test a size before it is narrowed to int, and 0 marks an unknown type.
int64_t RowBytes64(int colorType, int64_t w) {
  switch (colorType) {
    case tzColorType::RGB24: return (3 * w + 3) & ~int64_t(3);
    case tzColorType::RGB32: return (4 * w + 7) & ~int64_t(7);
    case tzColorType::YUY2:
    case tzColorType::UYVY: return 2 * w;
    case tzColorType::YUV:
    case 9: case 10: case 11: case 12:
    case tzColorType::YV12:
    case tzColorType::IYUV:
    case tzColorType::Y:
    case tzColorType::YV16: return w;
    case tzColorType::YUV10: return ((w + 5) / 6) * 16;
    case tzColorType::Type14: return 4 * w;
    default: return 0;
  }
}

int64_t FrameBytes64(int colorType, int64_t w, int64_t h) {
  if (colorType == tzColorType::YUV10) return h * RowBytes64(colorType, w);
  // Leaves out the rounding of RGB rows. Padded widths need none, being multiples of 16: 16 RGB24
  // pixels are exactly 48 bytes.
  return w * BytesPerPixel(colorType) * h;
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// One plane of a frame: where its visible area lies in the padded buffer and in the plain one.
struct Plane {
  size_t paddedOffset;
  int stride;      // bytes per padded row
  int unit;        // bytes per repeated pixel
  int colBorder;   // pixels left of the visible area
  int rowBorder;   // rows above the visible area
  int visibleWidth, visibleHeight;
  int paddedWidth;  // pixels per padded row
  int bottomRows;   // rows below the visible area
  size_t plainOffset;
  int plainStride;
};

// The planes of a configured frame; returns their number (0 for row-copied or unknown types).
int PlanesOf(const tzVideoFrame& f, Plane planes[3]) {
  const int t = f.colorType, B = f.border, S = f.rowStride, W = f.width, H = f.height;
  const int PW = f.paddedWidth, PH = f.paddedHeight;
  const size_t planeBytes = size_t(S) * size_t(PH);
  if (IsRowCopied(t) || RowBytes64(t, 1) == 0) return 0;
  const int unit = FirstPlaneBytesPerPixel(t);
  planes[0] = {0, S, unit, B, B, W, H, PW, PH - B - H, 0, PlainRowBytes(t, W)};
  if (IsYuv444(t)) {
    for (int i = 1; i < 3; ++i) {
      planes[i] = planes[0];
      planes[i].paddedOffset = size_t(i) * planeBytes;
      planes[i].plainOffset = size_t(i) * size_t(W) * size_t(H);
    }
    return 3;
  }
  const int cw = (W + 1) / 2;
  if (IsYuv420(t)) {
    const int ch = (H + 1) / 2;
    // Odd sizes round up: a 5 x 3 frame has chroma planes of 3 x 2 bytes, at plain offsets 15 and
    // 21.
    Plane c{planeBytes, S / 2, 1, B / 2, B / 2, cw, ch, PW / 2, (PH - B - H) / 2,
            size_t(W) * size_t(H), cw};
    planes[1] = c;
    planes[2] = c;
    // A padded chroma plane takes S/2 * PH/2 bytes, a quarter of the luma plane, so the second one
    // starts at 1 + 1/4 luma planes.
    planes[2].paddedOffset = planeBytes * 5 / 4;
    planes[2].plainOffset = c.plainOffset + size_t(cw) * size_t(ch);
    return 3;
  }
  if (t == tzColorType::YV16) {
    Plane c{planeBytes, S / 2, 1, B / 2, B, cw, H, PW / 2, PH - B - H, size_t(W) * size_t(H), cw};
    planes[1] = c;
    planes[2] = c;
    // Chroma keeps all rows at half width here, so each plane is half the luma plane.
    planes[2].paddedOffset = planeBytes * 3 / 2;
    planes[2].plainOffset = c.plainOffset + size_t(cw) * size_t(H);
    return 3;
  }
  return 1;
}

// The sides are filled before top and bottom: the whole-row copies then carry the side margins
// along and so fill the corners. An empty visible area has no edge pixel to repeat and is left
// alone.
void FillMargins(unsigned char* base, const Plane& p) {
  if (p.visibleWidth <= 0 || p.visibleHeight <= 0) return;
  const int u = p.unit;
  const int right = p.paddedWidth - p.visibleWidth - p.colBorder;
  for (int r = p.rowBorder; r < p.rowBorder + p.visibleHeight; ++r) {
    unsigned char* first = base + size_t(r) * p.stride + size_t(p.colBorder) * u;
    unsigned char* last = first + size_t(p.visibleWidth - 1) * u;
    for (int k = 1; k <= right; ++k) std::memcpy(last + size_t(k) * u, last, size_t(u));
    for (int k = 1; k <= p.colBorder; ++k) std::memcpy(first - size_t(k) * u, first, size_t(u));
  }
  const unsigned char* top = base + size_t(p.rowBorder) * p.stride;
  for (int r = 0; r < p.rowBorder; ++r) std::memcpy(base + size_t(r) * p.stride, top, size_t(p.stride));
  const int lastRow = p.rowBorder + p.visibleHeight - 1;
  const unsigned char* bottom = base + size_t(lastRow) * p.stride;
  for (int r = lastRow + 1; r <= lastRow + p.bottomRows; ++r)
    std::memcpy(base + size_t(r) * p.stride, bottom, size_t(p.stride));
}

}  // namespace

int RowBytes(int colorType, int width) { return int(RowBytes64(colorType, width)); }

// Counts the bytes of all planes per pixel, unlike FirstPlaneBytesPerPixel: YUV gives 3 here and 1
// there.
int BytesPerPixel(int colorType) {
  switch (colorType) {
    case tzColorType::RGB24: return 3;
    case tzColorType::RGB32: return 4;
    case tzColorType::YUV:
    case 9: case 10: case 11: case 12: return 3;
    case tzColorType::YUY2:
    case tzColorType::UYVY: return 2;
    case tzColorType::YV12:
    case tzColorType::IYUV: return 2;
    case tzColorType::Y: return 1;
    case tzColorType::YV16: return 2;
    case tzColorType::YUV10: return 3;
    case tzColorType::Type14: return 4;
    default: return 0;
  }
}

int FrameBytes(int colorType, int width, int height) { return int(FrameBytes64(colorType, width, height)); }

int PlainRowBytes(int colorType, int width) {
  if (colorType == tzColorType::RGB32) return 4 * width;
  return RowBytes(colorType, width);
}

// A 5 x 3 YV12 frame takes 15 luma bytes plus two chroma planes of 3 * 2 bytes, 27 in total.
size_t PlainFrameBytes(int colorType, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t w = size_t(width), h = size_t(height), cw = (w + 1) / 2;
  const size_t first = size_t(PlainRowBytes(colorType, width)) * h;
  if (IsYuv444(colorType)) return 3 * w * h;
  if (IsYuv420(colorType)) return first + 2 * cw * ((h + 1) / 2);
  if (colorType == tzColorType::YV16) return first + 2 * cw * h;
  return first;
}

void tzVideoFrame::EnsureCapacity(size_t n) {
  if (capacity >= n) return;
  pixels.reset();
  // Zeroed before the allocation, so that a failed one leaves a capacity that matches the missing
  // storage and a later call tries again.
  capacity = 0;
  pixels.reset(new (std::nothrow) unsigned char[n]());
  if (pixels) capacity = n;
}

void tzVideoFrame::Configure(int w, int h, int type, int requestedBorder) {
  plainBuffer = nullptr;
  // All sizes are zeroed first, so that the early return below leaves an empty frame. Storage from
  // an earlier configuration stays, with its old bytes.
  width = height = border = paddedWidth = paddedHeight = rowStride = 0;
  colorType = type;
  const int64_t b = std::max(requestedBorder, 0);
  const int64_t W = std::max(w, 0), H = std::max(h, 0);
  // Each step adds 8 pixels per side. Width 100 with a requested border of 10 gives 2 steps,
  // border 16 and padded width 112 + 32 = 144, which leaves 28 pixels on the right. YUV10 widths
  // are multiples of 48, a whole number of its 6-pixel groups: the same request gives 144 + 48 =
  // 192.
  const int64_t borderSteps = CeilDiv(b, 8);
  int64_t PW, PH = 16 * CeilDiv(H, 16) + 16 * borderSteps;
  if (type == tzColorType::YUV10)
    PW = 48 * CeilDiv(W, 48) + 48 * CeilDiv(b, 24);
  else
    PW = 16 * CeilDiv(W, 16) + 16 * borderSteps;
  // Geometries beyond the int size rules cannot be held; keep the frame empty instead.
  if (PW > INT_MAX / 16 || PH > INT_MAX / 16 || FrameBytes64(type, PW, PH) > INT_MAX) return;
  border = int(8 * borderSteps);
  width = int(W);
  height = int(H);
  paddedWidth = int(PW);
  paddedHeight = int(PH);
  rowStride = RowBytes(type, paddedWidth);
  // Without margins the plain and padded layouts coincide, so allocation waits until Import or
  // ConfigureAndAllocate asks for it.
  if (paddedWidth != width || paddedHeight != height || requestedBorder > 0)
    EnsureCapacity(size_t(FrameBytes(type, paddedWidth, paddedHeight)));
}

void tzVideoFrame::ConfigureAndAllocate(int w, int h, int type, int requestedBorder) {
  Configure(w, h, type, requestedBorder);
  EnsureCapacity(size_t(FrameBytes(colorType, paddedWidth, paddedHeight)));
}

void tzVideoFrame::Import(const unsigned char* plain) {
  plainBuffer = plain;
  // When plain is the pixel buffer itself, the storage must already be large enough, as after
  // ConfigureAndAllocate: growing it here would free the data just read.
  EnsureCapacity(size_t(FrameBytes(colorType, paddedWidth, paddedHeight)));
  if (!pixels || !plain || width == 0 || height == 0) return;
  const bool copy = plain != pixels.get();  // a straight read into pixels needs no copy
  if (IsRowCopied(colorType)) {
    if (!copy) return;
    const int row = PlainRowBytes(colorType, width);
    unsigned char* dst = pixels.get() + size_t(border) * rowStride + border;
    for (int r = 0; r < height; ++r)
      std::memcpy(dst + size_t(r) * rowStride, plain + size_t(r) * row, size_t(row));
    return;
  }
  Plane planes[3];
  const int n = PlanesOf(*this, planes);
  for (int i = 0; i < n && copy; ++i) {
    const Plane& p = planes[i];
    unsigned char* dst = pixels.get() + p.paddedOffset + size_t(p.rowBorder) * p.stride + size_t(p.colBorder) * p.unit;
    const unsigned char* src = plain + p.plainOffset;
    // Only visible pixels are copied: 5 RGB24 pixels are 15 bytes, although the plain row is 16
    // long.
    const size_t bytes = size_t(p.visibleWidth) * p.unit;
    for (int r = 0; r < p.visibleHeight; ++r)
      std::memcpy(dst + size_t(r) * p.stride, src + size_t(r) * p.plainStride, bytes);
  }
  for (int i = 0; i < n; ++i) FillMargins(pixels.get() + planes[i].paddedOffset, planes[i]);
}

// Mirrors Import with source and destination swapped. Margins stay behind, so changes made there
// are not written out. Row-copied types have their own branch because PlanesOf describes no planes
// for them.
void tzVideoFrame::Export(unsigned char* plain) const {
  if (!pixels || !plain || plain == pixels.get() || width == 0 || height == 0) return;
  if (IsRowCopied(colorType)) {
    const int row = PlainRowBytes(colorType, width);
    const unsigned char* src = pixels.get() + size_t(border) * rowStride + border;
    for (int r = 0; r < height; ++r)
      std::memcpy(plain + size_t(r) * row, src + size_t(r) * rowStride, size_t(row));
    return;
  }
  Plane planes[3];
  const int n = PlanesOf(*this, planes);
  for (int i = 0; i < n; ++i) {
    const Plane& p = planes[i];
    const unsigned char* src = pixels.get() + p.paddedOffset + size_t(p.rowBorder) * p.stride + size_t(p.colBorder) * p.unit;
    unsigned char* dst = plain + p.plainOffset;
    const size_t bytes = size_t(p.visibleWidth) * p.unit;
    for (int r = 0; r < p.visibleHeight; ++r)
      std::memcpy(dst + size_t(r) * p.plainStride, src + size_t(r) * p.stride, bytes);
  }
}
