// The AVI writer and its compressor settings: files written uncompressed and through the
// compressors are checked by ffprobe and ffmpeg and read back by both parsers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "mediatypes/tzColorType.h"
#include "mediatypes/tzFourCC.h"
#include "tests/avi/AviFixtures.h"
#include "videolib/tzAviFileWriter.h"
#include "videolib/tzAviOpenDMLParser.h"
#include "videolib/tzAviSource.h"
#include "videolib/tzVideoFrame.h"

using namespace avitest;

namespace {

// A moving gradient in bottom-up BGR rows padded to 4 bytes.
Bytes Picture(int width, int height, int n) {
  // Rounds the row up to a multiple of 4: width 7 gives 21 bytes and a row of 24, width 64 gives
  // 192 and needs no padding.
  int row = (3 * width + 3) & ~3;
  Bytes b(size_t(row) * size_t(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &b[size_t(y) * row + size_t(x) * 3];
      // Values wrap at 256: x = 63 with n = 1 gives 260, stored as 4. The third byte takes n
      // unscaled, so frames 0 to 255 all differ and a frame read from the wrong place is noticed.
      // The result depends on the arguments alone, which lets a test build the expected frame
      // again by its number.
      p[0] = uint8_t(x * 4 + n * 8);
      p[1] = uint8_t(y * 5 + n * 3);
      p[2] = uint8_t((x + y) * 2 + n);
    }
  return b;
}

tzStreamInfo VideoInfo(int width, int height) {
  tzStreamInfo info;
  info.fccType = tzFourCC("vids");
  info.scale = 1;
  info.rate = 25;
  info.frame.right = width;
  info.frame.bottom = height;
  std::strcpy(info.name, "Vantrel test");
  return info;
}

tzBitmapInfoHeader RgbFormat(int width, int height) {
  tzBitmapInfoHeader h;
  h.width = width;
  h.height = height;
  h.bitCount = 24;
  // Frames are written at widths 8, 64 and 1920, whose rows need no padding, so this product is
  // the whole picture: 8 × 4 gives 96 bytes.
  h.sizeImage = uint32_t(height * 3 * width);
  return h;
}

std::string Probe(const std::filesystem::path& file, const std::string& entries) {
  auto out = file.string() + ".probe";
  // -count_frames makes ffprobe decode the stream, so nb_read_frames is what could really be read
  // and not a number taken from the header. Error output goes into the same file and makes the
  // caller's exact comparison fail.
  RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entries +
             " -of default=noprint_wrappers=1 '" + file.string() + "' > '" + out + "' 2>&1");
  return ReadFileText(out);
}

// ffmpeg decodes the whole file; anything it says at level error is a fault.
std::string DecodeErrors(const std::filesystem::path& file) {
  auto out = file.string() + ".decode";
  RunCommand("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null - > '" + out + "' 2>&1");
  return ReadFileText(out);
}

int WriteClip(const std::filesystem::path& file, const tzCompressorSettings& settings, int frames, int width,
              int height, uint64_t partLimit = 0, tzIRawDataStream* second = nullptr) {
  tzAviFileWriter writer;
  // A partLimit of 0 keeps the writer's own limit. Any other value has to be set before Open.
  if (partLimit) writer.SetPartLimit(partLimit);
  tzStreamInfo info = VideoInfo(width, height);
  tzBitmapInfoHeader format = RgbFormat(width, height);
  int code = writer.Open(file.c_str(), &format, &info, second, settings);
  if (code != 0) return code;
  for (int i = 0; i < frames; ++i) {
    Bytes picture = Picture(width, height, i);
    code = writer.WriteFrame(picture.data());
    if (code != 0) return code;
  }
  // Close's code is part of the result, so a failure while finishing the file fails the test like
  // a failed frame does.
  return writer.Close();
}

struct WriterCase {
  const char* name;
  const char* handler;  // "" for uncompressed
  const char* codec;    // as ffprobe names it
  // True compares every frame read back byte for byte; false only asks that it decodes.
  bool lossless;
};

class WrittenFiles : public testing::TestWithParam<WriterCase> {};

TEST_P(WrittenFiles, AreReadByFfprobeAndFfmpegAndReadBack) {
  const WriterCase& c = GetParam();
  auto dir = ScratchDir(std::string("avi-write-") + c.name);
  auto file = dir / "out.avi";
  tzCompressorSettings settings;
  // With an empty handler the settings stay as constructed, which means uncompressed.
  if (*c.handler) {
    settings.type = tzFourCC("vidc");
    settings.handler = tzFourCC(c.handler[0], c.handler[1], c.handler[2], c.handler[3]);
  }
  ASSERT_EQ(WriteClip(file, settings, 12, 64, 48), 0);
  EXPECT_EQ(Probe(file, "codec_name,width,height,nb_read_frames"),
            std::string("codec_name=") + c.codec + "\nwidth=64\nheight=48\nnb_read_frames=12\n");
  EXPECT_EQ(DecodeErrors(file), "");
  for (bool useAviFile : {true, false}) {
    tzAviSource source;
    ASSERT_EQ(source.Open(file.c_str(), false, useAviFile), 0) << source.GetOpenErrorDetail();
    ASSERT_EQ(source.GetFrameCount(), 12);
    ASSERT_EQ(source.GetColorType(), tzColorType::RGB24);
    Bytes frame(size_t(source.GetFrameBytes()));
    // The last frame comes first, then a jump back and one into the middle. A codec whose frames
    // build on earlier ones passes only if the source decodes from a suitable key frame after each
    // jump.
    for (int i : {11, 0, 5}) {
      ASSERT_EQ(source.ReadFrame(frame.data(), i), 0);
      if (c.lossless) {
        EXPECT_EQ(frame, Picture(64, 48, i)) << "frame " << i;
      }
    }
  }
}

// The name also becomes the test's suffix, for which GoogleTest takes only letters, digits and
// underscores, and part of the scratch folder's name. It has to be unique in the list.
INSTANTIATE_TEST_SUITE_P(Avi, WrittenFiles,
                         testing::Values(WriterCase{"Uncompressed", "", "rawvideo", true},
                                         WriterCase{"MJPG", "MJPG", "mjpeg", false},
                                         WriterCase{"FFV1", "FFV1", "ffv1", true},
                                         WriterCase{"H264", "H264", "h264", false},
                                         WriterCase{"HuffYUV", "HFYU", "huffyuv", true}),
                         [](const testing::TestParamInfo<WriterCase>& i) { return std::string(i.param.name); });

TEST(AviFileWriter, FilesPastThePartLimitGoOnInAvixPartsWithOpenDmlIndexes) {
  auto dir = ScratchDir("avi-write-avix");
  auto file = dir / "parts.avi";
  // 9216-byte frames in parts of 64 KiB: five parts.
  ASSERT_EQ(WriteClip(file, tzCompressorSettings{}, 30, 64, 48, 64 * 1024), 0);
  // At most seven frames, 7 × 9216 = 64512 bytes, fit into 65536, so 30 frames cannot do with
  // fewer than five parts.
  EXPECT_EQ(Probe(file, "nb_read_frames"), "nb_read_frames=30\n");
  EXPECT_EQ(DecodeErrors(file), "");
  tzAviOpenDMLParser parser(file.c_str());
  ASSERT_TRUE(parser.IsOk());
  ASSERT_TRUE(parser.DumpChunks((dir / "chunks.txt").c_str()));
  std::string listing = ReadFileText(dir / "chunks.txt");
  // Reading the frames back would also succeed on a file with a single part. The listing proves
  // that the limit took effect and that the indexes are there.
  EXPECT_NE(listing.find("id AVIX"), std::string::npos);
  EXPECT_NE(listing.find("chunk indx"), std::string::npos);
  for (bool useAviFile : {false, true}) {
    tzAviSource source;
    ASSERT_EQ(source.Open(file.c_str(), false, useAviFile), 0);
    ASSERT_EQ(source.GetFrameCount(), 30);
    Bytes frame(size_t(source.GetFrameBytes()));
    // Frame 29 lies in the last part and 0 in the first; 14 and 15 are neighbours from the middle.
    for (int i : {29, 0, 14, 15}) {
      ASSERT_EQ(source.ReadFrame(frame.data(), i), 0);
      EXPECT_EQ(frame, Picture(64, 48, i)) << i;
    }
  }
}

TEST(AviFileWriter, SecondStreamIsCopiedWhileItHasSamples) {
  auto dir = ScratchDir("avi-write-second");
  SimpleAvi withAudio;
  withAudio.withAudio = true;
  withAudio.samples = {Bytes(96), Bytes(96), Bytes(96)};
  auto sourceFile = WriteFile(dir / "source.avi", withAudio.Build());
  tzAviOpenDMLParser parser(sourceFile.c_str());
  ASSERT_NE(parser.GetStream(0, StreamKind::Audio), nullptr);
  auto file = dir / "out.avi";
  // Five video frames are written against three audio samples. The audio must end at three while
  // the video goes on. The parser that supplies the stream stays in scope throughout the copy.
  ASSERT_EQ(WriteClip(file, tzCompressorSettings{}, 5, 8, 4, 0, parser.GetStream(0, StreamKind::Audio)), 0);
  tzAviOpenDMLParser written(file.c_str());
  ASSERT_TRUE(written.IsOk());
  EXPECT_EQ(written.GetStream(0, StreamKind::Video)->GetLength(), 5);
  ASSERT_NE(written.GetStream(0, StreamKind::Audio), nullptr);
  EXPECT_EQ(written.GetStream(0, StreamKind::Audio)->GetLength(), 3);
  EXPECT_EQ(DecodeErrors(file), "");
}

TEST(AviFileWriter, OpenAndWriteFailures) {
  auto dir = ScratchDir("avi-write-fail");
  tzAviFileWriter writer;
  tzStreamInfo info = VideoInfo(8, 4);
  tzBitmapInfoHeader format = RgbFormat(8, 4);
  // Passing false in place of the settings asks for uncompressed output, as the description
  // checked further down confirms.
  EXPECT_EQ(writer.Open(nullptr, &format, &info, nullptr, false), tzAviFileWriterError::NullPointer);
  EXPECT_EQ(writer.Open("x.avi", nullptr, &info, nullptr, false), tzAviFileWriterError::NullPointer);
  testing::internal::CaptureStdout();
  EXPECT_EQ(writer.Open((dir / "missing" / "x.avi").c_str(), &format, &info, nullptr, false),
            tzAviFileWriterError::CreateFile);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "A disk error occurred while opening the file.\n");
  tzCompressorSettings mjpeg;
  mjpeg.type = tzFourCC("vidc");
  mjpeg.handler = tzFourCC("MJPG");
  tzStreamInfo odd = VideoInfo(7, 5);
  tzBitmapInfoHeader oddFormat = RgbFormat(7, 5);
  EXPECT_EQ(writer.Open((dir / "odd.avi").c_str(), &oddFormat, &odd, nullptr, mjpeg), 6);  // 4:2:0 needs even sizes
  // A refused compressor must not leave an empty or partial file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "odd.avi"));

  auto file = dir / "ok.avi";
  // The same writer is used again after four failed opens, so each failure has to leave it ready
  // for another Open.
  ASSERT_EQ(writer.Open(file.c_str(), &format, &info, nullptr, false), 0);
  char text[200];
  writer.GetDescription(text, sizeof text);
  EXPECT_EQ(std::string(text), "file \"" + file.string() + "\" uncompressed");
  // Neither the null picture nor the 8 × 6 frame, offered to a file of 8 × 4, may add a sample.
  // Sample 0 is compared with the accepted picture at the end, which would show one that slipped
  // in.
  EXPECT_EQ(writer.WriteFrame(nullptr), 10);
  tzVideoFrame wrong;
  wrong.ConfigureAndAllocate(8, 6, tzColorType::RGB24, 0);
  EXPECT_EQ(writer.WriteVideoFrame(wrong), 10);
  tzVideoFrame frame;
  frame.ConfigureAndAllocate(8, 4, tzColorType::RGB24, 0);
  Bytes picture = Picture(8, 4, 1);
  frame.Import(picture.data());
  EXPECT_EQ(writer.WriteVideoFrame(frame), 0);
  // The text is built for the code passed in, not for the last failure: the write just before
  // succeeded. A code without a message gets the generic text.
  writer.GetErrorText(9, text, sizeof text);
  EXPECT_EQ(std::string(text), "Error when writing file \"" + file.string() + "\": Failed to write to stream!");
  writer.GetErrorText(42, text, sizeof text);
  EXPECT_EQ(std::string(text), "Error when writing file \"" + file.string() + "\": Unrecognized error!");
  writer.Close();
  tzAviOpenDMLParser parser(file.c_str());
  ASSERT_TRUE(parser.IsOk());
  Bytes sample(96);
  int size = 0;
  ASSERT_TRUE(parser.GetStream(0, StreamKind::Video)->ReadSample(0, sample.data(), 96, &size));
  EXPECT_EQ(sample, picture);  // uncompressed frames are key frames of row size × height bytes
  EXPECT_TRUE(parser.GetStream(0, StreamKind::Video)->IsKeyFrame(0));
}

TEST(CompressorSettings, SerializedForm) {
  tzCompressorSettings plain;
  // With a null pointer Serialize only returns the size needed. Without state that is 24 bytes.
  EXPECT_EQ(plain.Serialize(nullptr), 24);
  tzCompressorSettings s;
  s.type = tzFourCC("vidc");
  s.handler = tzFourCC("H264");
  s.quality = 7500;
  s.dataRate = 300;
  std::string options = "preset=slow";
  s.state.assign(options.begin(), options.end());
  // stateSize is kept beside the vector and has to be set to match it by hand.
  s.stateSize = int(s.state.size());
  Bytes block(size_t(s.Serialize(nullptr)));
  ASSERT_EQ(block.size(), 24u + options.size());
  EXPECT_EQ(s.Serialize(block.data()), int(block.size()));
  // The block starts with its own size less 4. The 11 characters of "preset=slow" make 35 bytes in
  // all, so the value is 31 and fits in the first byte.
  EXPECT_EQ(block[0], options.size() + 20);
  tzCompressorSettings back;
  ASSERT_EQ(back.Deserialize(block.data(), int(block.size())), int(block.size()));
  EXPECT_EQ(back.handler, s.handler);
  EXPECT_EQ(back.quality, 7500);
  EXPECT_EQ(back.dataRate, 300);
  EXPECT_EQ(back.state, s.state);
  char name[32];
  back.GetName(name, sizeof name);
  EXPECT_STREQ(name, "x264");

  Bytes empty(24);
  plain.Serialize(empty.data());
  // back still holds the options from the block before, so reading an empty block has to clear
  // them.
  EXPECT_EQ(back.Deserialize(empty.data(), 24), 24);
  EXPECT_TRUE(back.state.empty());
  back.GetName(name, sizeof name);
  EXPECT_STREQ(name, "Uncompressed RGB");

  // With 34 bytes given, the limit is 30 and the stored 31 is too large. Failure is reported as 0
  // bytes used.
  EXPECT_EQ(back.Deserialize(block.data(), int(block.size()) - 1), 0);  // first value beyond size - 4
  Bytes lying = block;
  // The leading size is still right, so only a check of the state size itself can catch this: 200
  // bytes are claimed and 11 follow.
  lying[20] = 200;  // a state size beyond the block
  EXPECT_EQ(back.Deserialize(lying.data(), int(lying.size())), 0);
  EXPECT_EQ(back.Deserialize(block.data(), 4), 0);
}

// Runs Choose with the given text as standard input; returns what it printed.
std::string ChooseWith(const std::string& input, tzCompressorSettings& s, bool* chosen) {
  auto dir = ScratchDir("avi-choose");
  auto path = dir / "stdin.txt";
  {
    std::ofstream(path) << input;
  }
  std::fflush(stdin);
  // Choose reads standard input, so descriptor 0 is pointed at the file for the call. The copy
  // kept here is what restores it afterwards.
  int saved = dup(0);
  int fd = open(path.c_str(), O_RDONLY);
  dup2(fd, 0);
  close(fd);
  // The end-of-file flag belongs to the stream and survives the change of descriptor. Left set by
  // one input, it could make the next read fail at once.
  clearerr(stdin);
  testing::internal::CaptureStdout();
  *chosen = s.Choose(nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
  return out;
}

TEST(CompressorSettings, ChooseFromTheConsoleMenu) {
  tzCompressorSettings s;
  bool chosen = false;
  std::string menu = ChooseWith("2\n", s, &chosen);
  EXPECT_TRUE(chosen);
  // rfind from position 0 tests for a prefix, so the entries after FFV1 may change without
  // breaking this.
  EXPECT_EQ(menu.rfind("Choose compressor:\n  0: Uncompressed RGB\n  1: MJPEG - Motion JPEG (libavcodec)\n  2: FFV1", 0), 0u) << menu;
  EXPECT_EQ(s.handler, tzFourCC("FFV1"));
  struct Case {
    const char* input;
    bool chosen;
  } cases[] = {{"", false}, {"99\n", false}, {"x\n", false}, {"-1\n", false}, {"1x\n", false}, {"0\n", true}};
  for (const Case& c : cases) {
    ChooseWith(c.input, s, &chosen);
    EXPECT_EQ(chosen, c.chosen) << c.input;
    if (!c.chosen) {
      EXPECT_EQ(s.handler, tzFourCC("FFV1")) << "unchanged after " << c.input;
    }
  }
  char name[32];
  s.GetName(name, sizeof name);
  EXPECT_STREQ(name, "Uncompressed RGB");
}

// Files beyond 1 GiB take a few seconds and a gigabyte of disk each: only with
// VANTREL_LARGE_AVI_TESTS=1.
TEST(AviLargeFiles, WrittenPastOneGigabyteAndMadeByFfmpeg) {
  // Only the variable's presence is tested, so setting it to 0 also turns the test on.
  if (!std::getenv("VANTREL_LARGE_AVI_TESTS")) GTEST_SKIP() << "set VANTREL_LARGE_AVI_TESTS=1";
  auto dir = ScratchDir("avi-large");
  auto file = dir / "large.avi";
  const int w = 1920, h = 1080, frames = 190;  // 6.2 MB a frame: 1.18 GB
  ASSERT_EQ(WriteClip(file, tzCompressorSettings{}, frames, w, h), 0);
  EXPECT_EQ(Probe(file, "nb_read_frames"), "nb_read_frames=190\n");
  for (bool useAviFile : {false, true}) {
    tzAviSource source;
    ASSERT_EQ(source.Open(file.c_str(), false, useAviFile), 0);
    ASSERT_EQ(source.GetFrameCount(), frames);
    Bytes frame(size_t(source.GetFrameBytes()));
    // 1 GiB ends inside frame 172 (1073741824 / 6220800 is about 172.6), so 189 lies beyond it,
    // 170 just before it, and 0 and 100 well before.
    for (int i : {189, 0, 170, 100}) {
      ASSERT_EQ(source.ReadFrame(frame.data(), i), 0);
      EXPECT_TRUE(frame == Picture(w, h, i)) << i;
    }
  }
  // Removed before the second clip is made, so the two never take up disk space together. A failed
  // ASSERT above returns early and leaves the file.
  std::filesystem::remove(file);

  auto made = dir / "ffmpeg.avi";
  ASSERT_TRUE(MakeRecording(made, "1920x1080", 100, "-c:v rawvideo -pix_fmt yuyv422"));  // 4.1 MB a frame
  // Holds all 100 decoded frames in memory, about 415 MB.
  std::vector<Bytes> expected = DecodeWithFfmpeg(made, "yuyv422", size_t(1920) * 1080 * 2);
  ASSERT_EQ(expected.size(), 100u);
  for (bool useAviFile : {false, true}) {
    tzAviSource source;
    ASSERT_EQ(source.Open(made.c_str(), true, useAviFile), 0);
    ASSERT_EQ(source.GetFrameCount(), 100);
    Bytes frame(size_t(source.GetFrameBytes()));
    for (int i : {99, 0, 60, 61}) {
      ASSERT_EQ(source.ReadFrame(frame.data(), i), 0);
      EXPECT_TRUE(frame == expected[size_t(i)]) << i;
    }
  }
  std::filesystem::remove(made);
  // The raw file left by DecodeWithFfmpeg, named after the clip and the pixel format asked for.
  std::filesystem::remove(made.string() + ".yuyv422.raw");
}

}  // namespace
