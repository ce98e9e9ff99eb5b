/*
 * Packs decoded pictures into contiguous 8-bit YV12 buffers that the caller has allocated. Convert
 * chooses the route: a picture of the converter's size in one of the listed layouts has its planes
 * copied, averaged or de-interleaved here, and anything else goes to Scale, which has libswscale
 * write into the same layout. Both routes place V right after luma and U after V, with chroma
 * dimensions rounded down.
 */
#include "platform/MediaPicture.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// Goes row by row because decoder rows may carry padding that the packed output must not have.
void CopyPlane(const uint8_t* src, int srcStride, int w, int h, uint8_t* dst) {
  for (int y = 0; y < h; ++y) std::memcpy(dst + size_t(y) * w, src + ptrdiff_t(y) * srcStride, size_t(w));
}

// Chroma plane of (cw x ch) from a plane subsampled by (sx, sy) = 1 or 2 relative to 4:2:0.
void HalveChroma(const uint8_t* src, int stride, int cw, int ch, bool halfWidth, bool halfHeight, uint8_t* dst) {
  for (int y = 0; y < ch; ++y) {
    // With halfHeight, output row 3 averages source rows 6 and 7.
    const uint8_t* r0 = src + ptrdiff_t(halfHeight ? 2 * y : y) * stride;
    const uint8_t* r1 = halfHeight ? r0 + stride : r0;
    uint8_t* out = dst + size_t(y) * cw;
    for (int x = 0; x < cw; ++x) {
      // Adding half the divisor rounds to nearest: 10, 11, 12 and 14 sum to 47, and (47 + 2) >> 2
      // gives 12.
      if (halfWidth)
        out[x] = uint8_t((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2);
      else
        out[x] = uint8_t((r0[x] + r1[x] + 1) >> 1);
    }
  }
}

}  // namespace

void FillBlackYv12(int width, int height, uint8_t* dst) {
  size_t luma = size_t(width) * height;
  std::memset(dst, 16, luma);
  std::memset(dst + luma, 128, 2 * size_t(width / 2) * (height / 2));
}

// The formats here must stay in step with the cases Convert handles without Scale, since callers
// read data[0] directly on the strength of this answer. The stride test also turns away bottom-up
// pictures, whose linesize is negative.
bool MediaPictureConverter::CopiesLuma(const AVFrame* f) const {
  if (f->width != width || f->height != height || !f->data[0] || f->linesize[0] < width) return false;
  switch (f->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
    case AV_PIX_FMT_GRAY8: return true;
    default: return false;
  }
}

bool MediaPictureConverter::Convert(const AVFrame* f, uint8_t* dst) {
  if (f->width != width || f->height != height) return Scale(f, dst);
  const int cw = width / 2, ch = height / 2;
  // For 1920x1080, V starts at byte 2073600 and U at 2592000.
  uint8_t* v = dst + size_t(width) * height;
  uint8_t* u = v + size_t(cw) * ch;
  switch (f->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      CopyPlane(f->data[0], f->linesize[0], width, height, dst);
      // FFmpeg keeps U in data[1] and V in data[2], so the planes are taken in reverse order.
      CopyPlane(f->data[2], f->linesize[2], cw, ch, v);
      CopyPlane(f->data[1], f->linesize[1], cw, ch, u);
      return true;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
      CopyPlane(f->data[0], f->linesize[0], width, height, dst);
      HalveChroma(f->data[2], f->linesize[2], cw, ch, false, true, v);
      HalveChroma(f->data[1], f->linesize[1], cw, ch, false, true, u);
      return true;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      CopyPlane(f->data[0], f->linesize[0], width, height, dst);
      HalveChroma(f->data[2], f->linesize[2], cw, ch, true, true, v);
      HalveChroma(f->data[1], f->linesize[1], cw, ch, true, true, u);
      return true;
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21: {
      CopyPlane(f->data[0], f->linesize[0], width, height, dst);
      // NV12 interleaves chroma as U, V and NV21 as V, U; only the destinations swap.
      uint8_t* first = f->format == AV_PIX_FMT_NV12 ? u : v;
      uint8_t* second = f->format == AV_PIX_FMT_NV12 ? v : u;
      for (int y = 0; y < ch; ++y) {
        const uint8_t* row = f->data[1] + ptrdiff_t(y) * f->linesize[1];
        for (int x = 0; x < cw; ++x) {
          first[size_t(y) * cw + x] = row[2 * x];
          second[size_t(y) * cw + x] = row[2 * x + 1];
        }
      }
      return true;
    }
    case AV_PIX_FMT_GRAY8:
      CopyPlane(f->data[0], f->linesize[0], width, height, dst);
      // 128 is neutral chroma; one fill covers both planes because U directly follows V.
      std::memset(v, 128, 2 * size_t(cw) * ch);
      return true;
    default:
      return Scale(f, dst);
  }
}

bool MediaPictureConverter::Scale(const AVFrame* f, uint8_t* dst) {
  SwsContext* context = scaler.Prepare(f, width, height, AV_PIX_FMT_YUV420P);
  if (!context) return false;
  // Keep the picture's range: the output is studio or full range exactly as the input was.
  int fullRange = f->color_range == AVCOL_RANGE_JPEG;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
  // An RGB source gets limited-range output even when tagged as full range.
  if (desc && (desc->flags & AV_PIX_FMT_FLAG_RGB)) fullRange = 0;
  const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
  // The last three arguments leave brightness, contrast and saturation unchanged (1 << 16 is 1.0
  // in fixed point).
  sws_setColorspaceDetails(context, coefficients, fullRange, coefficients, fullRange, 0, 1 << 16, 1 << 16);
  const int cw = width / 2, ch = height / 2;
  uint8_t* v = dst + size_t(width) * height;
  uint8_t* u = v + size_t(cw) * ch;
  // libswscale expects Y, U, V order for this format, whatever the order in memory.
  uint8_t* planes[4] = {dst, u, v, nullptr};
  const int strides[4] = {width, cw, cw, 0};
  const int rows[4] = {height, ch, ch, 0};
  return scaler.Scale(f, planes, strides, strides, rows);
}
