// The decoder on its own: any sample asked for out of order, key frame or not, gives the
// picture shown at that place, as ffmpeg numbers them.
#include <gtest/gtest.h>

#include <random>

#include "mediatypes/tzFourCC.h"
#include "platform/VideoDecoder.h"
#include "tests/avi/AviFixtures.h"
#include "videolib/tzAviOpenDMLParser.h"

using namespace avitest;

namespace {

// Checks the decoder against ffmpeg under random access. Each recording is decoded completely by
// ffmpeg for reference, then opened with tzAviOpenDMLParser, whose video stream StreamSamples
// adapts to the source passed to Begin. Forty random requests must then each match the reference
// frame byte for byte. StreamSamples only refers to the stream, so the parser has to outlive it.
class StreamSamples : public SampleSource {
 public:
  explicit StreamSamples(tzIRawDataStream& s) : stream(s) {}
  int FirstSample() override { return stream.GetStart(); }
  int LastSample() override { return stream.GetEnd(); }
  bool IsKeySample(int i) override { return stream.IsKeyFrame(i); }
  bool ReadSample(int i, std::vector<uint8_t>& data) override {
    int size = 0;
    // The first call only obtains the size, so that the buffer fits before the second one fills
    // it.
    stream.ReadSample(i, nullptr, 0, &size);
    data.resize(size_t(size));
    return stream.ReadSample(i, data.data(), size, &size);
  }
  tzIRawDataStream& stream;
};

TEST(VideoDecoder, JumpsToAnySampleGiveThePictureShownThere) {
  auto dir = ScratchDir("decoder-jumps");
  // Both encodings use B-frames and several key frames within the 30 frames, so many jumps land on
  // samples that depend on others.
  struct Case {
    const char* name;
    const char* options;
  } cases[] = {{"mpeg4", "-c:v mpeg4 -bf 2 -g 9 -q:v 5"},
               {"h264", "-c:v libx264 -preset veryfast -bf 3 -g 10 -x264-params open-gop=1:scenecut=0 -pix_fmt yuv420p"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = dir / (std::string(c.name) + ".avi");
    ASSERT_TRUE(MakeRecording(file, "64x48", 30, c.options));
    std::vector<Bytes> expected = DecodeWithFfmpeg(file, "yuv420p", 64 * 48 * 3 / 2);
    // Sample numbers below 30 index this vector later without a further check.
    ASSERT_EQ(expected.size(), 30u);
    tzAviOpenDMLParser parser(file.c_str());
    tzIRawDataStream& stream = *parser.GetStream(0, StreamKind::Video);
    StreamSamples samples(stream);
    std::vector<uint8_t> format(size_t(stream.GetFormatSize()));
    stream.ReadFormat(format.data(), int(format.size()));
    tzStreamInfo info;
    stream.GetInfo(&info);
    tzBitmapInfoHeader output;
    output.width = 64;
    output.height = 48;
    output.compression = tzFourCC("YV12");
    output.bitCount = 12;
    auto decoder = VideoDecoder::Locate(info.fccHandler, format.data(), int(format.size()), output);
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->Begin(&samples), 0);
    // The seed differs from run to run and is printed on a mismatch, so that a failing sequence
    // can be repeated.
    unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    Bytes picture(64 * 48 * 3 / 2);
    std::vector<uint8_t> sample;
    for (int step = 0; step < 40; ++step) {
      int n = int(random() % 30);
      ASSERT_TRUE(samples.ReadSample(n, sample));
      ASSERT_EQ(decoder->Decompress(n, stream.IsKeyFrame(n), sample.data(), int(sample.size()), picture.data()), 0);
      // The reference has its planes in the order Y, U, V, while YV12 wants Y, V, U. Y takes 64 *
      // 48 = 3072 bytes and each chroma plane 32 * 24 = 768, so V is taken from byte 3840 onwards
      // and U from 3072 to 3839.
      Bytes yv12(expected[size_t(n)].begin(), expected[size_t(n)].begin() + 64 * 48);
      yv12.insert(yv12.end(), expected[size_t(n)].begin() + 64 * 48 + 32 * 24, expected[size_t(n)].end());
      yv12.insert(yv12.end(), expected[size_t(n)].begin() + 64 * 48, expected[size_t(n)].begin() + 64 * 48 + 32 * 24);
      ASSERT_EQ(picture, yv12) << "sample " << n << ", step " << step << ", seed " << seed;
    }
    decoder->End();
  }
}

}  // namespace
