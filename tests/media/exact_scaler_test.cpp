// The scaler writes exactly the bytes asked for: swscale's own vector writes run past the end
// of short rows, which would overwrite whatever follows a caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/MediaAv.h"

namespace {

// Scales tiny pictures into a buffer filled with a guard byte and checks that the bytes around the
// destination keep it. Picture builds inputs with plane values such as 100, 120 and 140, none
// equal to the guard's 165. Each case lays out its planes by output format, and Prepare must
// succeed before Scale runs.
constexpr uint8_t kGuard = 0xA5;

AvFramePtr Picture(AVPixelFormat format, int width, int height) {
  AvFramePtr f(av_frame_alloc());
  f->format = format;
  f->width = width;
  f->height = height;
  // The plane sizes are derived from format, width and height, so those are set before this call.
  EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
  for (int p = 0; p < 4 && f->data[p]; ++p)
    for (int y = 0; y < height; ++y) std::memset(f->data[p] + y * f->linesize[p], 100 + 20 * p, size_t(f->linesize[p]));
  return f;
}

TEST(ExactScaler, WritesOnlyTheRequestedBytesOfTinyPictures) {
  struct Case {
    const char* name;
    AVPixelFormat in, out;
    int width, height;
  } cases[] = {
      {"4:2:2 to 4:2:0, 3x2", AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV420P, 3, 2},
      {"4:2:0 to 4:2:0 rescaled, 5x4", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, 5, 4},
      {"RGB to BGR24 bottom-up, 1x4", AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24, 1, 4},
      {"4:2:0 to YUY2, 2x2", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two extra columns and rows make every case a real rescale, even where input and output
    // formats agree.
    AvFramePtr in = Picture(c.in, c.width + 2, c.height + 2);
    ExactScaler scaler;
    ASSERT_NE(scaler.Prepare(in.get(), c.width, c.height, c.out), nullptr);
    uint8_t* planes[4] = {};
    int strides[4] = {}, bytes[4] = {}, rows[4] = {};
    size_t size = 0;
    std::vector<uint8_t> buffer(4096, kGuard);
    uint8_t* dst = buffer.data() + 64;
    if (c.out == AV_PIX_FMT_YUV420P) {
      // Chroma sizes round down: a 3x2 picture gets 1x1 chroma planes, so 6 + 1 + 1 = 8 bytes in
      // all.
      const int cw = c.width / 2, ch = c.height / 2;
      planes[0] = dst, planes[1] = dst + c.width * c.height, planes[2] = planes[1] + cw * ch;
      strides[0] = bytes[0] = c.width, strides[1] = strides[2] = bytes[1] = bytes[2] = cw;
      rows[0] = c.height, rows[1] = rows[2] = ch;
      size = size_t(c.width * c.height + 2 * cw * ch);
    } else if (c.out == AV_PIX_FMT_YUYV422) {
      planes[0] = dst, strides[0] = bytes[0] = 2 * c.width, rows[0] = c.height;
      size = size_t(2 * c.width * c.height);
    } else {
      // Rows are padded to a multiple of 4, so one pixel takes 3 bytes of a 4-byte row. With 4
      // rows the first starts at dst + 12, and the negative stride walks back to dst.
      const int row = (3 * c.width + 3) & ~3;
      planes[0] = dst + row * (c.height - 1), strides[0] = -row, bytes[0] = 3 * c.width, rows[0] = c.height;
      size = size_t(row * c.height);
    }
    ASSERT_TRUE(scaler.Scale(in.get(), planes, strides, bytes, rows));
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(buffer[i], kGuard) << "before the buffer at " << i;
    for (size_t i = 64 + size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kGuard) << "after the buffer at " << i - 64;
    // The picture itself was written (the input is not the guard value anywhere).
    EXPECT_NE(dst[0], kGuard);
  }
}

}  // namespace
