// The timeline picture: what each lane shows where, and the PNG it is stored as.
#include <gtest/gtest.h>

#include <fstream>

#include "output/Timeline.h"
#include "platform/MediaAv.h"
#include "tests/support/TestPaths.h"

namespace {

// 3000 frames at 25 fps: programme, a break of frames 1000..1999, programme.
TimelineInput Example() {
  TimelineInput input;
  input.title = "show.ts";
  input.frameCount = 3000;
  input.framesPerSecond = 25.0;
  input.logoMeasured = true;
  for (int32_t p = 0; p < 3000; p += 100) {
    const bool commercial = p >= 1000 && p < 2000;
    input.shots.push_back({p, 100, commercial, commercial ? 0.05 : 0.9});
  }
  input.blackFrames = {999, 1000, 2000};
  input.breaks = {{1000, 1999}};
  return input;
}

struct Pixel {
  int r, g, b;
};

Pixel At(const RgbImage& image, int x, int y) {
  const uint8_t* p = &image.rgb[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
  return {p[0], p[1], p[2]};
}

bool Reddish(Pixel p) { return p.r > 150 && p.g < 80 && p.b < 80; }
bool Greenish(Pixel p) { return p.g > 130 && p.r < 100 && p.b < 100; }

// The plot runs from column 130 to 1576; frame f is at 130 + f * 1446 / 3000. Lane tops are
// 44, 94, 144, 194, 244, each 40 rows high.
int X(int frame) { return 130 + frame * 1446 / 3000; }

TEST(Timeline, LanesShowTheAnalysisAtItsTime) {
  const RgbImage image = RenderTimeline(Example());
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 44 + 5 * 50 + 44);
  // Classified shots: green, red inside the break, green after it.
  EXPECT_TRUE(Greenish(At(image, X(500), 214)));
  EXPECT_TRUE(Reddish(At(image, X(1500), 214)));
  EXPECT_TRUE(Greenish(At(image, X(2500), 214)));
  // The break lane: red only over the break (its start time is written inside it).
  EXPECT_TRUE(Reddish(At(image, X(1005), 283)));
  EXPECT_FALSE(Reddish(At(image, X(500), 264)));
  EXPECT_FALSE(Reddish(At(image, X(2100), 264)));
  // Black frames: a dark column at each, lane background elsewhere.
  const Pixel black = At(image, X(2000), 164), clear = At(image, X(1500), 164);
  EXPECT_LT(black.r + black.g + black.b, 100);
  EXPECT_GT(clear.r + clear.g + clear.b, 600);
  // Logo match: a high bar for the programme's shots, a low one in the break.
  const Pixel high = At(image, X(500), 100), low = At(image, X(1500), 100);
  EXPECT_GT(high.b, 150);
  EXPECT_LT(high.r, 60);
  EXPECT_GT(low.r, 200);  // lane background above a bar of 0.05
  // Consecutive shots alternate shades, so each cut shows as an edge.
  const Pixel a = At(image, X(50), 64), b = At(image, X(150), 64);
  EXPECT_NE(a.r, b.r);
}

// Degenerate recordings still give a picture, never a crash or an empty image.
TEST(Timeline, EmptyAndUnmeasuredRecordings) {
  TimelineInput none;
  none.title = "empty";
  const RgbImage empty = RenderTimeline(none);
  EXPECT_EQ(empty.width, 1600);
  EXPECT_EQ(empty.rgb.size(), size_t(empty.width) * size_t(empty.height) * 3);
  TimelineInput odd = Example();
  odd.framesPerSecond = 0.0;   // unknown rate: the axis counts frames
  odd.logoMeasured = false;    // no logo bars
  odd.shots.push_back({2990, 1000000, true, std::nan("")});  // past the end, NaN logo value
  odd.breaks.push_back({2999, 2999});                          // a one-frame break still shows
  const RgbImage image = RenderTimeline(odd);
  EXPECT_TRUE(Reddish(At(image, X(2999), 283)));
  EXPECT_FALSE(At(image, X(500), 130).b > 150 && At(image, X(500), 130).r < 60);
}

// The PNG decodes to exactly the rendered pixels.
TEST(Timeline, PngHoldsThePicture) {
  const RgbImage image = RenderTimeline(Example());
  std::string png, error;
  ASSERT_TRUE(EncodePng(image, &png, &error)) << error;
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::ofstream(ScratchDir("timeline") / "example.png", std::ios::binary) << png;

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
  AvCodecPtr decoder(avcodec_alloc_context3(codec));
  ASSERT_EQ(avcodec_open2(decoder.get(), codec, nullptr), 0);
  AvPacketPtr packet(av_packet_alloc());
  AvFramePtr frame(av_frame_alloc());
  ASSERT_EQ(av_new_packet(packet.get(), int(png.size())), 0);
  std::copy(png.begin(), png.end(), packet->data);
  ASSERT_EQ(avcodec_send_packet(decoder.get(), packet.get()), 0);
  ASSERT_EQ(avcodec_receive_frame(decoder.get(), frame.get()), 0);
  ASSERT_EQ(frame->format, AV_PIX_FMT_RGB24);
  ASSERT_EQ(frame->width, image.width);
  ASSERT_EQ(frame->height, image.height);
  for (int y = 0; y < image.height; ++y) {
    ASSERT_TRUE(std::equal(image.rgb.begin() + ptrdiff_t(y) * image.width * 3,
                           image.rgb.begin() + ptrdiff_t(y + 1) * image.width * 3,
                           frame->data[0] + ptrdiff_t(y) * frame->linesize[0]))
        << "row " << y;
  }
}

}  // namespace
