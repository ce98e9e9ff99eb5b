// The AVI source over both parsers: recordings made by the ffmpeg tool are read frame by frame
// and by random access and compared with ffmpeg's own decoding; built files show the open
// errors, the raw-stream paths and the texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "mediatypes/tzColorType.h"
#include "tests/avi/AviFixtures.h"
#include "videolib/tzAviOpenDMLParser.h"
#include "videolib/tzAviSource.h"
#include "videolib/tzVideoFrame.h"

using namespace avitest;

namespace {

// ffmpeg's planar 4:2:0 frame (Y, U, V) in the source's YV12 order (Y, V, U).
Bytes ToYV12(const Bytes& i420, int width, int height) {
  // For 64x48, y is 3072 and c is 768: U occupies bytes 3072 to 3839 and V 3840 to 4607. Copying V
  // first and U second swaps them. Width and height must be even for the quarter-size planes to
  // fit.
  size_t y = size_t(width) * height, c = y / 4;
  Bytes out(i420.begin(), i420.begin() + long(y));
  out.insert(out.end(), i420.begin() + long(y + c), i420.begin() + long(y + 2 * c));
  out.insert(out.end(), i420.begin() + long(y), i420.begin() + long(y + c));
  return out;
}

struct RecordingCase {
  // Becomes part of the test name and of the scratch directory, so it must be unique and made of
  // letters and digits.
  const char* name;
  const char* size;
  int frames;
  // Encoder arguments for the ffmpeg tool; the codec and pixel format chosen here decide which
  // colour type the source should report.
  const char* options;
  // The colour type the source must choose by itself when it opens the recording.
  int colorType;
  const char* ffmpegFormat;  // what ffmpeg decodes to for the comparison
  bool lumaOnly;             // the chroma went through a conversion of its own
};

// The cases cover uncompressed frames, codecs where each frame stands alone, and codecs with
// B-frames, whose frames are stored in another order than shown. With open GOPs, some frames shown
// before a key frame also need the group before it, which makes seeking harder.
const RecordingCase kRecordings[] = {
    {"RawYUY2", "64x48", 8, "-c:v rawvideo -pix_fmt yuyv422", tzColorType::YUY2, "yuyv422", false},
    {"RawBGR24", "64x48", 8, "-c:v rawvideo -pix_fmt bgr24", tzColorType::RGB24, "bgr24", false},
    {"MJPEG", "64x48", 12, "-c:v mjpeg -pix_fmt yuvj420p -q:v 3", tzColorType::YV12, "yuvj420p", false},
    {"Mpeg4OpenGopBFrames", "64x48", 40, "-c:v mpeg4 -bf 2 -g 12 -q:v 5", tzColorType::YV12, "yuv420p", false},
    {"H264BFrames", "64x48", 40, "-c:v libx264 -preset veryfast -bf 3 -g 15 -pix_fmt yuv420p", tzColorType::YV12,
     "yuv420p", false},
    {"H264OpenGop", "64x48", 48, "-c:v libx264 -preset veryfast -bf 3 -g 12 -x264-params open-gop=1:scenecut=0 -pix_fmt yuv420p",
     tzColorType::YV12, "yuv420p", false},
    {"Mpeg4ClosedGop", "64x48", 40, "-c:v mpeg4 -bf 2 -g 12 -flags +cgop -sc_threshold 1000000000 -q:v 5", tzColorType::YV12, "yuv420p", false},
    {"FFV1", "64x48", 10, "-c:v ffv1 -pix_fmt yuv420p", tzColorType::YV12, "yuv420p", false},
    {"HuffYUV", "64x48", 10, "-c:v huffyuv -pix_fmt yuv422p", tzColorType::YV12, "yuv420p", true},
    {"DV", "720x576", 6, "-c:v dvvideo -pix_fmt yuv420p", tzColorType::YV12, "yuv420p", false},
};

// Holds no state of its own; it exists to hand one row of the table to the test body.
class Recordings : public testing::TestWithParam<RecordingCase> {};

// Counts differing bytes and makes one check per frame, so that a wrong frame gives one message
// instead of thousands.
void ExpectSameFrame(const Bytes& expected, const unsigned char* got, size_t lumaBytes, bool lumaOnly,
                     const std::string& what) {
  // The Y plane comes first in the frame, so comparing the first lumaBytes bytes leaves out both
  // chroma planes.
  size_t n = lumaOnly ? lumaBytes : expected.size();
  size_t bad = 0;
  for (size_t i = 0; i < n; ++i) bad += expected[i] != got[i];
  EXPECT_EQ(bad, 0u) << what;
}

// Reads one recording twice with each parser, first in order and then shuffled, and compares each
// frame with ffmpeg's decoding of the same file.
TEST_P(Recordings, ReadFrameExactlyByBothParsersInSequenceAndByRandomAccess) {
  const RecordingCase& c = GetParam();
  auto dir = ScratchDir(std::string("avi-rec-") + c.name);
  auto file = dir / "clip.avi";
  ASSERT_TRUE(MakeRecording(file, c.size, c.frames, c.options)) << c.options;

  for (bool useAviFile : {true, false}) {
    SCOPED_TRACE(useAviFile ? "AVI file layer" : "own parser");
    tzAviSource source;
    ASSERT_EQ(source.Open(file.c_str(), true, useAviFile), 0) << source.GetOpenErrorDetail();
    int w = source.GetWidth(), h = source.GetHeight();
    ASSERT_EQ(source.GetColorType(), c.colorType);
    size_t frameBytes = size_t(source.GetFrameBytes());
    // YV12 has 12 bits per pixel, 4608 bytes for 64x48. The other formats are compared in the
    // source's own frame size.
    size_t ffmpegBytes = c.colorType == tzColorType::YV12 ? size_t(w) * h * 3 / 2 : frameBytes;
    std::vector<Bytes> expected = DecodeWithFfmpeg(file, c.ffmpegFormat, ffmpegBytes);
    // Checked before the loops, since they use the source's frame numbers as indexes into
    // expected.
    ASSERT_EQ(source.GetFrameCount(), int(expected.size()));
    if (c.colorType == tzColorType::YV12)
      for (auto& f : expected) f = ToYV12(f, w, h);

    Bytes buffer(frameBytes);
    for (int i = 0; i < source.GetFrameCount(); ++i) {
      ASSERT_EQ(source.ReadNextFrame(buffer.data()), 0) << "frame " << i;
      ExpectSameFrame(expected[size_t(i)], buffer.data(), size_t(w) * h, c.lumaOnly, "sequential frame " + std::to_string(i));
    }
    // The flag must be set right after the last frame was read, without a further read that fails.
    EXPECT_TRUE(source.IsEndOfStream());

    // The order differs from run to run. The seed is part of the failure messages, so that a
    // failing order can be repeated by setting it here.
    unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::vector<int> order(size_t(source.GetFrameCount()));
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::shuffle(order.begin(), order.end(), random);
    // The first of these reads starts from the end of the stream. Over the shuffled order the
    // source has to jump both forwards and backwards, and a wrong seek shows up as the picture of
    // another frame.
    for (int i : order) {
      ASSERT_EQ(source.ReadFrame(buffer.data(), i), 0) << "frame " << i << ", seed " << seed;
      ExpectSameFrame(expected[size_t(i)], buffer.data(), size_t(w) * h, c.lumaOnly,
                      "random frame " + std::to_string(i) + ", seed " + std::to_string(seed));
    }
  }
}

// Names each test after its row instead of its index, so a single codec can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Avi, Recordings, testing::ValuesIn(kRecordings),
                         [](const testing::TestParamInfo<RecordingCase>& i) { return std::string(i.param.name); });

TEST(AviSource, CompressedStreamWithoutYuvIsDecodedToBottomUpRgb24) {
  auto dir = ScratchDir("avi-rgb24");
  auto file = dir / "clip.avi";
  ASSERT_TRUE(MakeRecording(file, "64x48", 3, "-c:v ffv1 -pix_fmt bgr0"));
  tzAviSource source;
  // The second argument is false here, unlike in the other tests, and the result is expected in
  // RGB24.
  ASSERT_EQ(source.Open(file.c_str(), false, true), 0);
  ASSERT_EQ(source.GetColorType(), tzColorType::RGB24);
  std::vector<Bytes> expected = DecodeWithFfmpeg(file, "bgr24", 64 * 48 * 3);
  ASSERT_EQ(expected.size(), 3u);
  Bytes buffer(size_t(source.GetFrameBytes()));
  // The last frame is read first, so the source has to reach it without earlier calls for frames 0
  // and 1.
  ASSERT_EQ(source.ReadFrame(buffer.data(), 2), 0);
  // A row is 64 * 3 = 192 bytes, already a multiple of four, so there is no padding to skip. Row 0
  // is compared with ffmpeg's row 47, row 1 with row 46, and so on.
  for (int row = 0; row < 48; ++row)  // the source's first row is the picture's bottom row
    ASSERT_EQ(std::memcmp(buffer.data() + row * 192, expected[2].data() + (47 - row) * 192, 192), 0) << row;
}

TEST(AviSource, WidthNotAMultipleOfFourIsDecodedToRgb24) {
  auto dir = ScratchDir("avi-718");
  auto file = dir / "clip.avi";
  // 718 leaves a remainder of 2 when divided by 4, although the codec itself delivers YUV.
  ASSERT_TRUE(MakeRecording(file, "718x48", 2, "-c:v mjpeg -pix_fmt yuvj420p"));
  tzAviSource source;
  ASSERT_EQ(source.Open(file.c_str(), true, false), 0);
  EXPECT_EQ(source.GetColorType(), tzColorType::RGB24);
  // Rows of RGB24 are padded to a multiple of four bytes: 718 * 3 = 2154 becomes 2156.
  EXPECT_EQ(source.GetFrameBytes(), 48 * 2156);
}

TEST(AviSource, YV12StreamIsReadRawAndDescribed) {
  auto dir = ScratchDir("avi-yv12");
  SimpleAvi avi;
  avi.handler = Code("YV12");
  avi.compression = Code("YV12");
  avi.bitCount = 12;
  // A YV12 frame of 8x4 pixels takes 8 * 4 * 3 / 2 = 48 bytes. Each sample is filled with its own
  // value, so a read of the wrong one is noticed.
  for (int i = 0; i < 3; ++i) avi.samples.push_back(Bytes(48, uint8_t(10 + i)));
  auto file = WriteFile(dir / "yv12.avi", avi.Build());
  for (bool useAviFile : {true, false}) {
    tzAviSource source;
    ASSERT_EQ(source.Open(file.c_str(), true, useAviFile), 0);
    EXPECT_EQ(source.GetColorType(), tzColorType::YV12);
    char text[256];
    source.GetFormatDescription(text, sizeof text);
    // The text names the colour type and says that samples are passed on without a decoder;
    // GetDescription puts the quoted file path before the same text.
    EXPECT_STREQ(text, "reading YV12, raw stream");
    source.GetDescription(text, sizeof text);
    EXPECT_EQ(std::string(text), "file \"" + file.string() + "\", reading YV12, raw stream");
    Bytes buffer(48);
    ASSERT_EQ(source.ReadFrame(buffer.data(), 1), 0);
    EXPECT_EQ(buffer, Bytes(48, 11));
  }
}

TEST(AviSource, OpenFailures) {
  auto dir = ScratchDir("avi-open-fail");
  // Takes the settings by value and writes them under the given name, so the variants below stay
  // independent of each other.
  auto build = [&](const char* name, SimpleAvi avi) { return WriteFile(dir / name, avi.Build()); };
  SimpleAvi rgb;
  // The readable base file: two frames of 8x4 pixels in 24 bits, 96 bytes each. The variants below
  // change just what their case is about.
  rgb.samples = {Bytes(96), Bytes(96)};
  SimpleAvi noFrames = rgb;
  noFrames.samples.clear();
  SimpleAvi noSize = rgb;
  noSize.width = 0;
  noSize.height = 0;
  SimpleAvi rgb16 = rgb;
  rgb16.bitCount = 16;
  SimpleAvi huge = rgb;  // 4 GiB a frame
  // 32768 * 32768 * 4 is exactly 2 to the power of 32, which would wrap to 0 in 32-bit arithmetic
  // and pass for a small frame. The file itself stays tiny.
  huge.width = 32768;
  huge.height = 32768;
  huge.bitCount = 32;
  SimpleAvi unknownCodec = rgb;
  unknownCodec.handler = Code("zzzz");
  unknownCodec.compression = Code("zzzz");
  struct Case {
    const char* name;
    std::filesystem::path file;
    // Both parsers must give the same code, since the loop below tries each file with either of
    // them.
    int code;
  } cases[] = {
      {"missing file", dir / "missing.avi", 2},
      {"no frames", build("empty.avi", noFrames), 12},
      {"no width in format or rectangle", build("nosize.avi", noSize), 12},
      {"16-bit RGB", build("rgb16.avi", rgb16), 2},
      {"codec nobody knows", build("zzzz.avi", unknownCodec), 13},
      {"frame larger than a sample can be", build("huge.avi", huge), 12},
  };
  for (const Case& c : cases)
    for (bool useAviFile : {true, false}) {
      tzAviSource source;
      EXPECT_EQ(source.Open(c.file.c_str(), true, useAviFile), c.code) << c.name << (useAviFile ? " (layer)" : " (own)");
    }
  // A file with an audio stream only has no video stream.
  SimpleAvi audio = rgb;
  // The audio stream stays in the file, so the parser still has a usable stream and the failure is
  // about the missing video.
  audio.withAudio = true;
  Bytes bytes = audio.Build();
  // Turn the video stream header into a text stream.
  auto at = std::search(bytes.begin(), bytes.end(), std::begin("vids"), std::end("vids") - 1);
  // Replaces the first "vids" in the file, which is the type in the stream header. The search
  // pattern leaves out the literal's terminating zero, because the code in the file has none.
  std::copy_n("txts", 4, at);
  auto file = WriteFile(dir / "audio.avi", bytes);
  tzAviSource source;
  EXPECT_EQ(source.Open(file.c_str(), true, false), tzAviSourceError::OpenStream);
}

TEST(AviSource, FrameNumbersAndEndOfStream) {
  auto dir = ScratchDir("avi-positions");
  SimpleAvi avi;
  // With three samples the valid frame numbers are 5, 6 and 7; 4 and 8 are the nearest numbers
  // outside on either side.
  avi.start = 5;
  for (int i = 0; i < 3; ++i) avi.samples.push_back(Bytes(96, uint8_t(i + 1)));
  auto file = WriteFile(dir / "start5.avi", avi.Build());
  tzAviSource source;
  ASSERT_EQ(source.Open(file.c_str(), true, false), 0);
  Bytes buffer(96, 0xee);
  EXPECT_EQ(source.ReadFrame(buffer.data(), 4), tzAviSourceError::BadFrameNumber);
  EXPECT_EQ(source.ReadFrame(buffer.data(), 8), tzAviSourceError::BadFrameNumber);
  // The refused reads must not write to the caller's buffer, nor move the position checked next.
  EXPECT_EQ(buffer, Bytes(96, 0xee));
  // The position counts frames from 0, whatever the stream's start: it is 0 before frame 5 is read
  // and 1 after it.
  EXPECT_EQ(source.GetPosition(), 0);
  EXPECT_FALSE(source.IsEndOfStream());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(source.ReadNextFrame(buffer.data()), 0);
  EXPECT_EQ(buffer, Bytes(96, 3));
  EXPECT_TRUE(source.IsEndOfStream());
  Bytes untouched(96, 0x55);
  // Reading on at the end returns 0 like a successful read but writes nothing, so a caller has to
  // ask IsEndOfStream to tell the two apart.
  EXPECT_EQ(source.ReadNextFrame(untouched.data()), 0);
  EXPECT_EQ(untouched, Bytes(96, 0x55));
  // A read by number also leads back from the end of the stream.
  EXPECT_EQ(source.ReadFrame(buffer.data(), 5), 0);
  EXPECT_EQ(buffer, Bytes(96, 1));
  EXPECT_EQ(source.GetPosition(), 1);
  source.Close();
  EXPECT_EQ(source.ReadFrame(buffer.data(), 5), tzAviSourceError::BadFrameNumber);  // nothing is read after Close
}

TEST(AviSource, EmptySamples) {
  auto dir = ScratchDir("avi-empty-sample");
  // An empty sample is a null frame: it repeats the picture before it, in sequence and when read
  // by number, uncompressed and compressed. One with no picture before it cannot be read.
  SimpleAvi raw;
  // Frames 2 and 3 repeat frame 1, so finding the picture for frame 3 means going back over two
  // samples. Frame 0 has nothing before it.
  raw.samples = {Bytes(), Bytes(96, 1), Bytes(), Bytes(), Bytes(96, 3)};
  auto rawFile = WriteFile(dir / "raw.avi", raw.Build());
  tzAviSource source;
  ASSERT_EQ(source.Open(rawFile.c_str(), true, false), 0);
  Bytes buffer(96);
  EXPECT_EQ(source.ReadFrame(buffer.data(), 0), tzAviSourceError::ReadFrame);
  // Goes forwards over the null frames and then back from frame 4. On the way back the buffer
  // holds the picture of frame 4, so frame 3 passes only if the earlier picture is really written
  // again.
  for (int n : {1, 2, 3, 4, 3, 2}) {
    ASSERT_EQ(source.ReadFrame(buffer.data(), n), 0) << n;
    EXPECT_EQ(buffer, Bytes(96, n == 4 ? 3 : 1)) << n;
  }

  auto mjpeg = dir / "mjpeg.avi";
  ASSERT_TRUE(MakeRecording(mjpeg, "64x48", 3, "-c:v mjpeg -pix_fmt yuvj420p"));
  // The parser serves as a tool here: it takes the compressed samples out of the recording so that
  // they can be written to a new file with a null frame added.
  tzAviOpenDMLParser parser(mjpeg.c_str());
  ASSERT_TRUE(parser.IsOk());
  SimpleAvi compressed;
  compressed.width = 64;
  compressed.height = 48;
  compressed.handler = compressed.compression = Code("MJPG");
  for (int i = 0; i < 3; ++i) {
    // As in SampleOf of the parser tests, the first call gives the size and the second one the
    // data.
    int size = 0;
    parser.GetStream(0, StreamKind::Video)->ReadSample(i, nullptr, 0, &size);
    Bytes sample(size_t(size), 0);
    ASSERT_TRUE(parser.GetStream(0, StreamKind::Video)->ReadSample(i, sample.data(), size, &size));
    compressed.samples.push_back(sample);
    // The new file holds four samples: picture 0, the null frame, picture 1, picture 2. From the
    // null frame on, frame n therefore shows the recorded picture n - 1.
    if (i == 0) compressed.samples.push_back(Bytes());
  }
  auto file = WriteFile(dir / "dropped.avi", compressed.Build());
  // Full-range luma comes through as the decoder gives it.
  std::vector<Bytes> expected = DecodeWithFfmpeg(mjpeg, "yuvj420p", 64 * 48 * 3 / 2);
  // The reference comes from the recording before the null frame was added, hence three pictures
  // for four frames.
  ASSERT_EQ(expected.size(), 3u);
  for (bool useAviFile : {true, false}) {
    SCOPED_TRACE(useAviFile ? "AVI file layer" : "own parser");
    tzAviSource s;
    ASSERT_EQ(s.Open(file.c_str(), true, useAviFile), 0);
    ASSERT_EQ(s.GetFrameCount(), 4);
    Bytes frame(size_t(s.GetFrameBytes()), 0x77);
    ASSERT_EQ(s.ReadNextFrame(frame.data()), 0);
    // Reads the null frame. It still counts as a frame, so the position is 2 afterwards.
    ASSERT_EQ(s.ReadNextFrame(frame.data()), 0);
    EXPECT_EQ(frame, ToYV12(expected[0], 64, 48));
    EXPECT_EQ(s.GetPosition(), 2);
    ASSERT_EQ(s.ReadNextFrame(frame.data()), 0);
    EXPECT_EQ(frame, ToYV12(expected[1], 64, 48));
    ASSERT_EQ(s.ReadFrame(frame.data(), 3), 0);
    EXPECT_EQ(frame, ToYV12(expected[2], 64, 48));
    // The buffer holds picture 2 at this point, so leaving it untouched would be noticed. The
    // source has to go back to sample 0 and decode that one.
    ASSERT_EQ(s.ReadFrame(frame.data(), 1), 0);  // a seek onto the null frame
    EXPECT_EQ(frame, ToYV12(expected[0], 64, 48));
    // After the seek the source must go on with the right sample and not count the null frame
    // twice or skip one.
    ASSERT_EQ(s.ReadFrame(frame.data(), 2), 0);  // and on past it
    EXPECT_EQ(frame, ToYV12(expected[1], 64, 48));
  }
}

TEST(AviSource, ErrorTexts) {
  auto dir = ScratchDir("avi-error-texts");
  // Lets the file be opened as plain "a.avi", so that the expected texts do not depend on where
  // the scratch directory is.
  ScopedWorkingDir cwd(dir);
  SimpleAvi audioOnly;
  audioOnly.samples = {Bytes(96)};
  Bytes bytes = audioOnly.Build();
  auto at = std::search(bytes.begin(), bytes.end(), std::begin("vids"), std::end("vids") - 1);
  // With its type changed to audio, the one stream no longer counts as video, and Open returns 3.
  std::copy_n("auds", 4, at);
  WriteFile(dir / "a.avi", bytes);
  tzAviSource source;
  char text[300];
  source.GetErrorText(5, text, sizeof text);
  EXPECT_STREQ(text, "Failed to read frame!");  // no file yet: no prefix
  // Open fails, yet the file name is kept: the messages below need it for their prefix.
  ASSERT_EQ(source.Open("a.avi", true, false), 3);
  struct Case {
    int code;
    // The buffer size handed to GetErrorText, including the terminating zero: with 8, seven
    // characters of the message remain. Codes without a text of their own, such as 99 and -1, get
    // the general one.
    int size;
    const char* text;
  } cases[] = {
      {3, 300, "Error when reading file \"a.avi\": Failed to open video stream! File is missed or corrupted or required codecs are not installed."},
      {11, 300, "Error when reading file \"a.avi\": Failed ro read from stream! File is missed or corrupted."},
      {99, 300, "Error when reading file \"a.avi\": Unrecognized error!"},
      {-1, 300, "Error when reading file \"a.avi\": Unrecognized error!"},
      {0, 8, "Error w"},
  };
  for (const Case& c : cases) {
    source.GetErrorText(c.code, text, c.size);
    EXPECT_STREQ(text, c.text) << c.code;
  }
}

}  // namespace

namespace {

// Reads the same frames in two ways, as plain bytes imported into a frame object and directly into
// a frame object, and expects identical pixels.
TEST(AviSource, FrameObjectReadsMatchPlainReadsAndImport) {
  auto dir = ScratchDir("avi-frame-object");
  auto file = dir / "clip.avi";
  ASSERT_TRUE(MakeRecording(file, "40x20", 4, "-c:v mpeg4 -bf 1 -g 2"));  // 40x20 is padded to 48x32
  tzAviSource source;
  ASSERT_EQ(source.Open(file.c_str(), true, false), 0);
  Bytes plain(size_t(source.GetFrameBytes()));
  tzVideoFrame expected, got;
  // Starts in the middle, goes back to the beginning and then jumps to the last frame, so both
  // calls are also compared after seeks.
  for (int i : {2, 0, 3}) {
    ASSERT_EQ(source.ReadFrame(plain.data(), i), 0);
    expected.ConfigureAndAllocate(40, 20, tzColorType::YV12, 0);
    expected.Import(plain.data());
    ASSERT_EQ(source.ReadVideoFrame(got, i), 0);
    // Without padding the comparison would miss the point: neither 40 nor 20 is a multiple of 16,
    // so there must be a border to fill.
    ASSERT_TRUE(got.HasPadding());
    // Compares the padded size and so includes the border pixels, which both ways have to fill
    // alike.
    EXPECT_EQ(std::memcmp(got.pixels.get(), expected.pixels.get(), size_t(FrameBytes(5, got.paddedWidth, got.paddedHeight))), 0) << i;
  }
  // Frame 3, the last one, was read just before, so the source is at its end.
  EXPECT_EQ(source.ReadNextVideoFrame(got), 0);  // past the end: nothing read, no failure
  EXPECT_EQ(source.ReadVideoFrame(got, 4), 10);
}

}  // namespace

namespace {

// A recording cut off before its index was written: the AVI file layer finds the samples by
// reading the movi list; the own parser, which reads only indexes, sees no frames.
TEST(AviSource, FileWithoutIndex) {
  auto dir = ScratchDir("avi-no-index");
  SimpleAvi avi;
  for (int i = 0; i < 4; ++i) avi.samples.push_back(Bytes(96, uint8_t(i + 1)));
  Bytes bytes = avi.Build();
  // idx1 is the last chunk, with 8 bytes of header and 16 per sample: 72 bytes are cut off. The
  // RIFF size field still counts them, as the file was built before the cut.
  bytes.erase(bytes.end() - (8 + 16 * 4), bytes.end());  // without the idx1 chunk
  auto file = WriteFile(dir / "cut.avi", bytes);
  tzAviSource layer;
  ASSERT_EQ(layer.Open(file.c_str(), true, true), 0) << layer.GetOpenErrorDetail();
  ASSERT_EQ(layer.GetFrameCount(), 4);
  Bytes frame(96);
  // Frame 3 first and frame 1 after it: the samples found without an index must be reachable by
  // number in both directions.
  ASSERT_EQ(layer.ReadFrame(frame.data(), 3), 0);
  EXPECT_EQ(frame, Bytes(96, 4));
  ASSERT_EQ(layer.ReadFrame(frame.data(), 1), 0);
  EXPECT_EQ(frame, Bytes(96, 2));
  tzAviSource own;
  // The same code as for a file whose index lists no frames.
  EXPECT_EQ(own.Open(file.c_str(), true, false), 12);
}

}  // namespace

namespace {

// A script that fails to evaluate makes Open fail with code 2, and the frame server's reason
// (with the script's name and line) is kept for the caller.
TEST(AviSource, FailedScriptKeepsTheReason) {
  auto dir = ScratchDir("avi-script-error");
  auto script = dir / "broken.avs";
  // The stream is a temporary and is closed at the end of this statement, so the script is
  // completely on disk before Open reads it. The mistake is in the second line, the one that the
  // reason must name.
  std::ofstream(script) << "BlankClip(length=10)\nTrim(5, -1, 7, 9)\n";
  tzAviSource source;
  testing::internal::CaptureStdout();
  EXPECT_EQ(source.Open(script.c_str(), true, true), 2);
  // The reason must reach the caller through GetOpenErrorDetail and not be printed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::string detail = source.GetOpenErrorDetail();
  EXPECT_NE(detail.find("broken.avs, line 2"), std::string::npos) << detail;
  char text[300];
  // The text for code 2 stays the general one; the script's own message is available from
  // GetOpenErrorDetail alone.
  source.GetErrorText(2, text, sizeof text);
  EXPECT_EQ(std::string(text), "Error when reading file \"" + script.string() +
                                   "\": Failed to open file! File is missed or corrupted or required codecs are not installed.");
}

}  // namespace
