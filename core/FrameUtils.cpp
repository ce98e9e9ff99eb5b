/*
 * Turns frames of the various colour types into luma planes and takes simple measurements from
 * such planes. The colour type decides whether the luma is copied, picked out of interleaved bytes
 * or computed from RGB, and FrameBufferBytes sizes a buffer for the same types. The measuring
 * functions take a stride, so they also work on pictures with padded rows. Nothing is kept between
 * calls; the functions that take an analyzer read its source's format or its quarter-frame
 * setting.
 */
#include "core/FrameUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "core/LumaKernels.h"
#include "platform/Clip.h"
#include "videolib/tzBmpWriter.h"
#include "mediatypes/tzColorType.h"

namespace {

// Zero for an empty or negative size, which callers use to skip the work. Widening before
// multiplying keeps large pictures from overflowing int.
size_t PixelCount(int width, int height) {
  return width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
}

// RGB24 rows are rounded up to a multiple of 4: width 5 has 15 bytes of pixels, and (15 + 3) & ~3
// gives a row of 16. RGB32 rows are multiples of 4 already.
size_t RgbRowBytes(int colorType, int width) {
  return colorType == tzColorType::RGB24 ? (3 * size_t(width) + 3) & ~size_t(3) : 4 * size_t(width);
}

// RGB frames are stored bottom row first; the plane is top row first.
void RgbToLuma(int colorType, uint8_t* plane, const uint8_t* frame, int width, int height) {
  const size_t row = RgbRowBytes(colorType, width);
  const int bytesPerPixel = colorType == tzColorType::RGB24 ? 3 : 4;
  for (int y = 0; y < height; ++y)
    RgbRowToGrey(frame + size_t(height - 1 - y) * row, plane + size_t(y) * width, width, bytesPerPixel);
}

}  // namespace

bool FrameStartsWithLuma(int colorType) {
  switch (colorType) {
    case tzColorType::YUV:
    case tzColorType::YV12:
    case tzColorType::IYUV:
    case tzColorType::Y:
    case tzColorType::YV16: return true;
    default: return false;
  }
}

// The result tells whether the type is supported, not whether bytes were written: an empty picture
// of a known type also returns true.
bool ExtractLumaOfType(int colorType, uint8_t* plane, const uint8_t* frame, int width, int height) {
  const size_t n = PixelCount(width, height);
  if (FrameStartsWithLuma(colorType)) {
    if (n) std::memcpy(plane, frame, n);
    return true;
  }
  switch (colorType) {
    // YUY2 stores its luma in the even bytes and UYVY in the odd ones, hence the last arguments 0
    // and 1.
    case tzColorType::YUY2: DeinterleaveLuma(frame, plane, n, 0); return true;
    case tzColorType::UYVY: DeinterleaveLuma(frame, plane, n, 1); return true;
    case tzColorType::RGB24:
    case tzColorType::RGB32:
      if (n) RgbToLuma(colorType, plane, frame, width, height);
      return true;
    default: return false;
  }
}

void ExtractLuma(RecordingAnalyzer& analyzer, uint8_t* plane, const uint8_t* frame, int width, int height) {
  ExtractLumaOfType(analyzer.Source().GetColorType(), plane, frame, width, height);
}

void DownsampleLuma(int width, int height, const uint8_t* frame, uint8_t* quarter) {
  DownsampleLuma(width, height, frame, width, quarter);
}

void DownsampleLuma(int width, int height, const uint8_t* frame, ptrdiff_t stride, uint8_t* quarter) {
  if (width <= 0 || height <= 0) return;
  // Odd sizes lose their last column or row: a width of 5 gives 2 output pixels from columns 0 to
  // 3. Four pixels of 10, 11, 11 and 11 sum to 43 and give 10.
  const int qw = width >> 1, qh = height >> 1;
  for (int j = 0; j < qh; ++j) {
    const uint8_t* top = frame + ptrdiff_t(2 * j) * stride;
    const uint8_t* bottom = top + stride;
    uint8_t* out = quarter + size_t(j) * qw;
    for (int i = 0; i < qw; ++i)
      out[i] = uint8_t((top[2 * i] + top[2 * i + 1] + bottom[2 * i] + bottom[2 * i + 1]) >> 2);
  }
}

bool IsBlackFrame(RecordingAnalyzer& analyzer, const uint8_t* plane) {
  const int width = analyzer.Source().GetWidth();
  // Without a stride the rows are taken as tightly packed, so the stride must be the quarter
  // plane's width in quarter-frame mode.
  return IsBlackFrame(analyzer, plane, analyzer.settings.quaterframesd ? width >> 1 : width);
}

bool IsBlackFrame(RecordingAnalyzer& analyzer, const uint8_t* plane, ptrdiff_t stride) {
  tzIVideoSource& source = analyzer.Source();
  int width = source.GetWidth(), height = source.GetHeight();
  if (analyzer.settings.quaterframesd) {
    // The quarter plane holds (W >> 1) * (H >> 1) pixels; for odd sizes (W * H) >> 2 would
    // reach past it.
    width >>= 1;
    height >>= 1;
  }
  return IsBlackRows(plane, stride, width, height);
}

namespace {
// Rows a look reads: 18 of each plane, spread over the picture (all rows of a smaller one).
// A picture's mean settles long before that, and the pass reads the decoder's picture in
// place, so that every further row costs a read from memory.
int LookRowStep(int rows) { return std::max(1, rows / 18); }
}  // namespace

// Luma and chroma are measured independently, so a missing or empty plane leaves just its own
// fields at NaN.
FrameLook MeasureLook(const PlaneView& luma, int width, int height, const ChromaView& chroma) {
  FrameLook look;
  uint64_t sum = 0, spread = 0, samples = 0;
  if (luma.data && width > 0 && height > 0) {
    for (int y = 0; y < height; y += LookRowStep(height), samples += uint64_t(width))
      AddByteSums(luma.data + ptrdiff_t(y) * luma.stride, size_t(width), sum, spread);
    // Divides by the pixels really read, since the truncated row step can give more than 18 rows:
    // a height of 480 has step 26 and reads 19.
    look.luma = float(double(sum) / double(samples));
  }
  if (chroma.u.data && chroma.v.data && chroma.width > 0 && chroma.height > 0) {
    uint64_t u = 0, v = 0, away = 0;
    samples = 0;
    for (int y = 0; y < chroma.height; y += LookRowStep(chroma.height), samples += uint64_t(chroma.width)) {
      AddByteSums(chroma.u.data + ptrdiff_t(y) * chroma.u.stride, size_t(chroma.width), u, away);
      AddByteSums(chroma.v.data + ptrdiff_t(y) * chroma.v.stride, size_t(chroma.width), v, away);
    }
    // The count covers one chroma plane while away runs over both, so colour is the sum of the two
    // mean distances. With U at 138 and V at 118 throughout, colour is 20, u is 10 and v is -10.
    const double n = double(samples);
    look.colour = float(double(away) / n);
    look.u = float(double(u) / n - 128.0);
    look.v = float(double(v) / n - 128.0);
  }
  return look;
}

void DumpGreyPlane(const char* fileName, int width, int height, const uint8_t* plane) {
  if (width <= 0 || height <= 0 || !plane) return;
  // Rows are padded to 4 bytes as in RgbRowBytes; the buffer starts zeroed, so the padding is zero
  // as well.
  const size_t row = (3 * size_t(width) + 3) & ~size_t(3);
  std::vector<uint8_t> rgb(row * size_t(height), 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = plane + size_t(y) * width;
    uint8_t* out = rgb.data() + size_t(y) * row;
    for (int x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
  }
  tzBmpWriter writer;
  if (writer.Open(fileName, width, height) == 0) writer.WriteFrame(rgb.data());
  writer.Close();
}

size_t FrameBufferBytes(int colorType, int width, int height) {
  const size_t n = PixelCount(width, height);
  size_t layout = 0;
  switch (colorType) {
    case tzColorType::RGB24:
    case tzColorType::RGB32: layout = n ? RgbRowBytes(colorType, width) * size_t(height) : 0; break;
    // Each started group of 6 pixels takes 16 bytes. This exceeds 3 bytes per pixel only in narrow
    // pictures: a width of 7 needs 32 bytes a row against 21, while 720 needs 1920 against 2160.
    case tzColorType::YUV10: layout = n ? size_t((width + 5) / 6) * 16 * size_t(height) : 0; break;
    case tzColorType::Type14: layout = 4 * n; break;
    default: break;  // every other layout fits into 3 bytes per pixel
  }
  return std::max(3 * n, layout);
}
