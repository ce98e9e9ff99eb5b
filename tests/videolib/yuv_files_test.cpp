/*
 * Writes and reads raw video files on disk and checks frame counts, positions, error codes and
 * texts. WriteFrames or a tzYuvWriter produces the file, and a tzYuvSource opened with a type and
 * size then cuts it into frames, since the file itself carries no format. Sequential and indexed
 * reads share one position in the source. Each test takes its own scratch folder, and a writer has
 * to be closed or destroyed before the file size is checked.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mediatypes/tzColorType.h"
#include "tests/support/TestPaths.h"
#include "videolib/tzVideoFrame.h"
#include "videolib/tzYuvSource.h"
#include "videolib/tzYuvWriter.h"

namespace fs = std::filesystem;

namespace {

// Frame f is filled with the byte f + 1, so a single byte read back names its frame. Opening the
// stream truncates an older file, and the temporary stream closes at the end of its statement,
// before the caller opens the file.
void WriteFrames(const fs::path& p, size_t frameSize, int frames, size_t extra = 0) {
  std::string bytes;
  for (int f = 0; f < frames; ++f) bytes.append(frameSize, char(f + 1));
  bytes.append(extra, 'x');
  std::ofstream(p, std::ios::binary) << bytes;
}

// The flag asks for the format text alone. For a type without GetFormatDescription the inner block
// is dropped at compile time, and the full description is returned whatever the flag says.
std::string Describe(auto& object, bool format) {
  char text[256];
  if constexpr (requires { object.GetFormatDescription(text, 0); }) {
    if (format) {
      object.GetFormatDescription(text, sizeof text);
      return text;
    }
  }
  object.GetDescription(text, sizeof text);
  return text;
}

TEST(YuvSource, FrameCountFollowsTheFileSize) {
  const fs::path dir = ScratchDir("yuv_source_counts");
  struct Case { int type, w, h; size_t frameSize; int frames; size_t extra; int wantCount; };
  // The count is the file size divided by the frame size, rounded down: 3 * 24 + 23 = 95 bytes of
  // YUY2 hold 3 frames. A frame size of 0 has to give 0 frames without dividing.
  const Case cases[] = {
      {tzColorType::YV12, 1920, 1080, 3110400, 1, 0, 1},
      {tzColorType::YV12, 1920, 1080, 3110400 - 1, 1, 0, 0},  // one byte short of a frame
      {tzColorType::YUV10, 1920, 2, 5120 * 2, 2, 100, 2},      // rows of 5120 bytes
      {tzColorType::YUY2, 6, 2, 24, 3, 23, 3},                 // a partial frame is ignored
      {tzColorType::YUV, 4, 2, 24, 2, 0, 2},
      {tzColorType::Type14, 3, 1, 12, 2, 0, 2},
      {tzColorType::Y, 0, 4, 0, 0, 10, 0},  // empty frames: none counted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.w << "x" << c.h << " frame bytes " << c.frameSize);
    const fs::path file = dir / "f.yuv";
    WriteFrames(file, c.frameSize, c.frames, c.extra);
    tzYuvSource source;
    ASSERT_EQ(source.Open(file.c_str(), c.type, c.w, c.h), 0);
    EXPECT_EQ(source.GetFrameCount(), c.wantCount);
    EXPECT_EQ(source.IsEndOfStream(), c.wantCount == 0);
    if (c.wantCount == 0) {
      // At the end of the stream a read returns 0 and leaves the buffer alone, so success does not
      // mean new data. Sixteen bytes are enough only because nothing may be written.
      std::vector<unsigned char> buf(16, 0xEE);
      EXPECT_EQ(source.ReadNextFrame(buf.data()), 0);
      EXPECT_EQ(buf[0], 0xEE);
    }
  }
}

TEST(YuvSource, SequentialAndRandomReads) {
  const fs::path file = ScratchDir("yuv_source_reads") / "f.yuv";
  const int w = 4, h = 2;
  const size_t frameSize = 12;  // YV12: rows of 6 bytes on average
  WriteFrames(file, frameSize, 4);
  tzYuvSource source;
  ASSERT_EQ(source.Open(file.c_str(), tzColorType::YV12, w, h), 0);
  std::vector<unsigned char> buf(frameSize);
  ASSERT_EQ(source.ReadNextFrame(buf.data()), 0);
  EXPECT_EQ(buf[0], 1);
  // An indexed read moves the position to the frame after it, so the next sequential read gives
  // frame 3. The last byte is checked to show that the whole frame arrived.
  ASSERT_EQ(source.ReadFrame(buf.data(), 2), 0);
  EXPECT_EQ(buf[frameSize - 1], 3);
  ASSERT_EQ(source.ReadNextFrame(buf.data()), 0);
  EXPECT_EQ(buf[0], 4);
  EXPECT_TRUE(source.IsEndOfStream());
  EXPECT_EQ(source.ReadNextFrame(buf.data()), 0);
  EXPECT_EQ(buf[0], 4);
  ASSERT_EQ(source.ReadFrame(buf.data(), 0), 0);
  EXPECT_EQ(buf[0], 1);
  // Frames run from 0 to 3, so 4 is the first index past the end. INT_MAX * 12 would overflow an
  // offset computed in int.
  for (int bad : {-1, 4, INT_MAX}) {
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_EQ(source.ReadFrame(buf.data(), bad), 4) << bad;
    EXPECT_TRUE(source.IsBadFrameNumber(bad));
    EXPECT_EQ(buf[0], 0xEE);
  }
  ASSERT_EQ(source.ReadNextFrame(buf.data()), 0);  // the position survived the bad reads
  EXPECT_EQ(buf[0], 2);
}

TEST(YuvSource, OpenFailures) {
  const fs::path dir = ScratchDir("yuv_source_failures");
  const fs::path file = dir / "f.yuv";
  WriteFrames(file, 100, 1);
  struct Case { const char* what; fs::path path; int type, w, h; int code; int frames; };
  // Refused types and sizes give the same code 2 as a missing file. 20000 * 20000 is 400000000
  // bytes, which still fits an int, so that case opens and simply counts no frame in the 100-byte
  // file.
  const Case cases[] = {
      {"missing file", dir / "none.yuv", tzColorType::YV12, 4, 4, 2, 0},
      {"RGB24", file, tzColorType::RGB24, 4, 4, 2, 0},
      {"RGB32", file, tzColorType::RGB32, 4, 4, 2, 0},
      {"unknown type", file, 42, 4, 4, 2, 0},
      {"negative width", file, tzColorType::YV12, -4, 4, 2, 0},
      {"frame size beyond int", file, tzColorType::YUV, INT_MAX, INT_MAX, 2, 0},
      {"frame larger than the file", file, tzColorType::Y, 20000, 20000, 0, 0},  // opens, holds none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tzYuvSource source;
    EXPECT_EQ(source.Open(c.path.c_str(), c.type, c.w, c.h), c.code);
    EXPECT_EQ(source.GetFrameCount(), c.frames);
    if (c.code != 0) {
      EXPECT_EQ(source.GetWidth(), 0);
    }
  }
}

TEST(YuvFiles, ErrorTexts) {
  const fs::path file = ScratchDir("yuv_texts") / "f.yuv";
  WriteFrames(file, 8, 1);
  const std::string prefix = "Error when reading file \"" + file.string() + "\": ";
  tzYuvSource source;
  ASSERT_EQ(source.Open(file.c_str(), tzColorType::Y, 4, 2), 0);
  tzYuvWriter writer;
  ASSERT_EQ(writer.Open(file.c_str(), 4, 2, tzColorType::Y), 0);
  // The index in each table is the error code, and the last entry stands for the first code beyond
  // the known ones: 5 for the source, 7 for the writer. Texts are compared byte for byte, and both
  // classes share the prefix.
  const std::vector<std::string> sourceTable = {"No error occured!", "Error in YUV reader!",
                                                "Failed to open file! File is missed or corrupted.",
                                                "Failed to read frame!", "Bad frame number occured!",
                                                "Unrecognized error!"};
  const std::vector<std::string> writerTable = {"No error occured!", "Error in YUV writer!", "Unsupported YUV type!",
                                                "Bad frame sizes!", "Failed to create file!", "Failed to write frame!",
                                                "Bad pointer occured!", "Unrecognized error!"};
  char text[512];
  for (size_t code = 0; code < sourceTable.size(); ++code) {
    source.GetErrorText(int(code), text, sizeof text);
    EXPECT_EQ(text, prefix + sourceTable[code]) << "source code " << code;
  }
  for (size_t code = 0; code < writerTable.size(); ++code) {
    writer.GetErrorText(int(code), text, sizeof text);
    EXPECT_EQ(text, prefix + writerTable[code]) << "writer code " << code;
  }
  // A buffer of 8 takes 7 characters and the terminator.
  source.GetErrorText(3, text, 8);
  EXPECT_STREQ(text, "Error w");
}

TEST(YuvFiles, Descriptions) {
  const fs::path file = ScratchDir("yuv_descriptions") / "f.yuv";
  WriteFrames(file, 1, 1);
  struct Case { int type, w, h; const char* format; };
  // YUV10 comes out as YUV1, cut after four characters. The one-byte file holds no whole frame,
  // yet opening succeeds, and the text depends only on the path and the given format.
  const Case cases[] = {{tzColorType::YUY2, 720, 576, "width 720 height 576 colorspace YUY2"},
                        {tzColorType::YUV10, 1920, 1080, "width 1920 height 1080 colorspace YUV1"},
                        {tzColorType::Type14, 2, 2, "width 2 height 2 colorspace unc"},
                        {tzColorType::Y, 2, 2, "width 2 height 2 colorspace Y"}};
  for (const Case& c : cases) {
    tzYuvSource source;
    ASSERT_EQ(source.Open(file.c_str(), c.type, c.w, c.h), 0);
    EXPECT_EQ(Describe(source, true), c.format);
    EXPECT_EQ(Describe(source, false), "file \"" + file.string() + "\" " + c.format);
  }
  tzYuvWriter writer;
  ASSERT_EQ(writer.Open(file.c_str(), 720, 576, tzColorType::YV12), 0);
  EXPECT_EQ(Describe(writer, false), "file \"" + file.string() + "\" width 720 height 576 colorspace YV12");
}

TEST(YuvWriter, OpenFailuresAndBadWrites) {
  const fs::path dir = ScratchDir("yuv_writer_failures");
  const fs::path file = dir / "f.yuv";
  struct Case { const char* what; fs::path path; int type, w, h; int code; };
  const Case cases[] = {
      {"RGB24", file, tzColorType::RGB24, 4, 4, 2},
      {"type 14", file, tzColorType::Type14, 4, 4, 2},
      {"negative height", file, tzColorType::YV12, 4, -4, 3},
      {"frame size beyond int", file, tzColorType::YUV, INT_MAX, 4, 3},
      {"folder does not exist", dir / "missing" / "f.yuv", tzColorType::YV12, 4, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tzYuvWriter writer;
    EXPECT_EQ(writer.Open(c.path.c_str(), c.w, c.h, c.type), c.code);
    writer.Close();
    if (c.code == 2) {
      EXPECT_EQ(fs::file_size(file), 0u);  // created and left empty
    }
  }
  tzYuvWriter writer;
  ASSERT_EQ(writer.Open(file.c_str(), 4, 2, tzColorType::YUY2), 0);
  EXPECT_EQ(writer.WriteFrame(nullptr), 6);
  // The frame has to match the opened type and size. YV12 fails on the type, width 6 on the size,
  // both with 3, and neither may leave bytes in the file.
  tzVideoFrame other;
  other.ConfigureAndAllocate(4, 2, tzColorType::YV12, 0);
  EXPECT_EQ(writer.WriteVideoFrame(other), 3);
  other.ConfigureAndAllocate(6, 2, tzColorType::YUY2, 0);
  EXPECT_EQ(writer.WriteVideoFrame(other), 3);
  writer.Close();
  EXPECT_EQ(fs::file_size(file), 0u);
}

// Frames written plainly and from padded frame objects read back the same, plainly and into
// frame objects.
TEST(YuvRoundTrip, PlainAndFrameObjectWritesReadBack) {
  const fs::path file = ScratchDir("yuv_round_trip") / "f.yuv";
  struct Case { int type, w, h; };
  const Case cases[] = {{tzColorType::YV12, 30, 10}, {tzColorType::YV12, 32, 16}, {tzColorType::YUY2, 7, 3},
                        {tzColorType::YV16, 20, 4}, {tzColorType::YUV, 5, 5}, {tzColorType::IYUV, 64, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.w << "x" << c.h);
    const size_t frameBytes = PlainFrameBytes(c.type, c.w, c.h);
    std::vector<unsigned char> a(frameBytes), b(frameBytes);
    // The two patterns differ at every index: i * 7 and 255 - i could only agree if 8 * i were 255
    // modulo 256, which no multiple of 8 is. Swapped frames therefore cannot pass.
    for (size_t i = 0; i < frameBytes; ++i) a[i] = uint8_t(i * 7), b[i] = uint8_t(255 - i);
    tzVideoFrame padded;
    padded.Configure(c.w, c.h, c.type, 8);
    padded.Import(b.data());
    {
      // The block ends the writer's life before the size check and the reads. The test counts on
      // its destructor to finish the file, as Close is not called.
      tzYuvWriter writer;
      ASSERT_EQ(writer.Open(file.c_str(), c.w, c.h, c.type), 0);
      ASSERT_EQ(writer.WriteFrame(a.data()), 0);
      ASSERT_EQ(writer.WriteVideoFrame(padded), 0);
    }
    ASSERT_EQ(fs::file_size(file), 2 * frameBytes);
    tzYuvSource source;
    ASSERT_EQ(source.Open(file.c_str(), c.type, c.w, c.h), 0);
    ASSERT_EQ(source.GetFrameCount(), 2);
    std::vector<unsigned char> got(frameBytes);
    ASSERT_EQ(source.ReadFrame(got.data(), 1), 0);
    EXPECT_EQ(got, b);
    tzVideoFrame frame;
    ASSERT_EQ(source.ReadVideoFrame(frame, 0), 0);
    std::vector<unsigned char> exported(frameBytes);
    frame.Export(exported.data());
    // Of these sizes only 32x16 is a multiple of 16 both ways. Such a frame holds the plain bytes
    // directly in pixels, so they are taken from there instead of from Export.
    if (!frame.HasPadding()) std::copy(frame.pixels.get(), frame.pixels.get() + frameBytes, exported.begin());
    EXPECT_EQ(exported, a);
    ASSERT_EQ(source.ReadNextVideoFrame(frame), 0);
    frame.Export(exported.data());
    if (!frame.HasPadding()) std::copy(frame.pixels.get(), frame.pixels.get() + frameBytes, exported.begin());
    EXPECT_EQ(exported, b);
  }
}

}  // namespace
