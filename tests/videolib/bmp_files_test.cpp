/*
 * Checks the BMP writer and reader byte by byte, against each other and against ImageMagick. Most
 * tests build a picture with known pixels, open a tzBmpWriter with its size and write one frame,
 * then examine the raw file or read it back through a tzBmpSource. Malformed and unusual inputs
 * are made by patching the bytes of a file the writer produced. The pictures are laid out as in
 * the file: 54 header bytes, then rows from the bottom up, each padded to a multiple of 4 bytes.
 * Code 0 is success for both classes, but the other codes have separate meanings in each.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mediatypes/tzColorType.h"
#include "tests/support/TestPaths.h"
#include "videolib/tzBmpSource.h"
#include "videolib/tzBmpWriter.h"
#include "videolib/tzVideoFrame.h"

namespace fs = std::filesystem;

namespace {

// Each byte passes through uint8_t first, because a signed char such as 0xEE would otherwise
// extend to 0xFFFFFFEE and spoil the higher bytes. Shifting also makes the result independent of
// the host's byte order. The caller must make sure that four bytes exist from at onwards.
uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
// The inverse of Le32, overwriting four existing bytes without changing the length. A negative
// number goes in as its two's complement: uint32_t(-2) is stored as FE FF FF FF.
void SetLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(uint8_t(v >> (8 * i)));
}
// Binary mode keeps bytes equal to a newline unchanged. The temporary stream closes at the end of
// the statement, so the file is complete before a reader opens it.
void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// An RGB24 picture whose pixel (x, y of the buffer, bottom row first) is (x, y, x + y + 7).
std::vector<unsigned char> Picture(int w, int h, int row) {
  // Padding bytes stay 0, which lets tests compare whole buffers, padding included.
  std::vector<unsigned char> p(size_t(row) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With a row of 16 bytes, pixel (1, 2) starts at 2 * 16 + 3 * 1 = 35.
      unsigned char* px = &p[size_t(y) * row + 3 * x];
      // The order is blue, green, red. Values wrap at 256, so x = 300 is stored as 44. Distinct
      // formulas for the channels reveal swapped colours or axes.
      px[0] = uint8_t(x), px[1] = uint8_t(y), px[2] = uint8_t(x + y + 7);
    }
  return p;
}

// Serves both the writer and the source. The buffer starts out full of '#', so the null that ends
// the returned text has to be written by GetErrorText within size.
std::string Text(auto& object, int code, int size = 256) {
  std::vector<char> buf(size_t(size), '#');
  object.GetErrorText(code, buf.data(), size);
  return buf.data();
}

// A row is 3 bytes per pixel rounded up to a multiple of 4: width 2 gives 6, stored as 8, and
// width 4 gives 12 with no padding. For 720 x 576 the file has 2160 * 576 + 54 = 1244214 bytes.
TEST(BmpWriter, RowSizesFileSizesAndHeaders) {
  struct Case { int w, h, row; uint32_t fileSize; };
  const Case cases[] = {{720, 576, 2160, 1244214}, {2, 3, 8, 54 + 24}, {5, 1, 16, 54 + 16}, {4, 2, 12, 54 + 24}};
  const fs::path dir = ScratchDir("bmp_writer_sizes");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const fs::path file = dir / "p.bmp";
    tzBmpWriter writer;
    ASSERT_EQ(writer.Open(file.c_str(), c.w, c.h), 0);
    EXPECT_EQ(writer.GetRowSize(), c.row);
    const auto pixels = Picture(c.w, c.h, c.row);
    ASSERT_EQ(writer.WriteFrame(pixels.data()), 0);
    // The writer is still open here, so WriteFrame itself must leave a complete file on disk,
    // without waiting for Close.
    const std::string bytes = ReadFileText(file);
    ASSERT_EQ(bytes.size(), c.fileSize);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // Offset 26 covers two 16-bit fields in one read: 1 plane in the low half and 24 bits per
    // pixel in the high half. The size at offset 34 counts the row padding but not the headers.
    const std::pair<size_t, uint32_t> fields[] = {
        {2, c.fileSize}, {6, 0}, {10, 54}, {14, 40}, {18, uint32_t(c.w)}, {22, uint32_t(c.h)},
        {26, 1 | 24 << 16}, {30, 0}, {34, uint32_t(c.row * c.h)}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
    for (auto [at, want] : fields) EXPECT_EQ(Le32(bytes, at), want) << "offset " << at;
    EXPECT_EQ(0, std::memcmp(bytes.data() + 54, pixels.data(), pixels.size()));
  }
}

TEST(BmpWriter, FailuresAndTheirCodes) {
  const fs::path dir = ScratchDir("bmp_writer_failures");
  const std::string good = (dir / "x.bmp").string(), noDir = (dir / "missing" / "x.bmp").string();
  struct Case { const char* what; const char* path; int w, h, openCode, writeCode; };
  // Open checks the arguments but not the disk, so a missing folder shows up only in WriteFrame.
  // After a refused Open there is no path to write to, and WriteFrame answers 2. The 100000 x
  // 100000 picture would need 30,000,000,000 bytes, beyond what a 32-bit size field can hold.
  const Case cases[] = {
      {"null path", nullptr, 4, 4, 2, 2},
      {"width 0", good.c_str(), 0, 4, 1, 2},
      {"height 0", good.c_str(), 4, 0, 1, 2},
      {"negative width", good.c_str(), -4, 4, 1, 2},
      {"beyond the 32-bit file size", good.c_str(), 100000, 100000, 1, 2},
      {"folder does not exist", noDir.c_str(), 4, 4, 0, 2},
  };
  const std::vector<unsigned char> pixels(12 * 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tzBmpWriter writer;
    EXPECT_EQ(writer.Open(c.path, c.w, c.h), c.openCode);
    EXPECT_EQ(writer.WriteFrame(pixels.data()), c.writeCode);
  }
  // No failed attempt may leave a file behind. The check after the null frame below also relies on
  // the file being absent at this point.
  EXPECT_FALSE(fs::exists(good));
  tzBmpWriter writer;
  ASSERT_EQ(writer.Open(good.c_str(), 4, 4), 0);
  EXPECT_EQ(writer.WriteFrame(nullptr), 3);
  EXPECT_FALSE(fs::exists(good));  // checked before the file is created
}

TEST(BmpWriter, ErrorTextsAndDescription) {
  tzBmpWriter writer;
  struct Case { int code; const char* message; };
  const Case cases[] = {{0, "No error occured!"},
                        {1, "Failed to create BMP file with incorrect dimensions!"},
                        {2, "Failed to open file!"},
                        {3, "Failed to write to BMP file!"},
                        {4, "Not enough memory!"},
                        {5, "Unrecognized error!"},
                        {-1, "Unrecognized error!"}};
  for (const Case& c : cases) EXPECT_EQ(Text(writer, c.code), c.message) << "without a path, code " << c.code;
  ASSERT_EQ(writer.Open("pic.bmp", 0, 3), 1);  // a failed Open holds no path
  EXPECT_EQ(Text(writer, 1), "Failed to create BMP file with incorrect dimensions!");
  // Open creates nothing and no frame follows, so pic.bmp never appears in the working directory.
  // From here on every message carries the path as a prefix.
  ASSERT_EQ(writer.Open("pic.bmp", 5, 3), 0);
  for (const Case& c : cases)
    EXPECT_EQ(Text(writer, c.code), std::string("Error when writing file \"pic.bmp\": ") + c.message);
  // The size includes the terminator, so 8 leaves room for the 7 characters of "Error w".
  EXPECT_EQ(Text(writer, 1, 8), "Error w");
  char untouched[4] = "abc";
  // A size of 0, a null buffer and a negative size must all be harmless no-ops.
  writer.GetErrorText(1, untouched, 0);
  writer.GetErrorText(1, nullptr, 16);
  writer.GetDescription(untouched, -1);
  EXPECT_STREQ(untouched, "abc");
  char text[64];
  writer.GetDescription(text, sizeof text);
  EXPECT_STREQ(text, "file \"pic.bmp\" width 5 height 3");
  // Close forgets the path as well as the size, so the file part vanishes from the description.
  writer.Close();
  writer.GetDescription(text, sizeof text);
  EXPECT_STREQ(text, "width 0 height 0");
}

TEST(BmpRoundTrip, WriterOutputReadsBackWithIdenticalPixels) {
  const fs::path dir = ScratchDir("bmp_round_trip");
  // Widths 5, 1 and 33 need one byte of padding per row; width 16 gives 48 bytes and needs none.
  for (auto [w, h] : {std::pair{5, 3}, {16, 16}, {1, 1}, {33, 7}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const fs::path file = dir / "p.bmp";
    tzBmpWriter writer;
    ASSERT_EQ(writer.Open(file.c_str(), w, h), 0);
    const auto pixels = Picture(w, h, writer.GetRowSize());
    ASSERT_EQ(writer.WriteFrame(pixels.data()), 0);

    tzBmpSource source;
    ASSERT_EQ(source.Open(file.c_str()), 0);
    EXPECT_EQ(source.GetWidth(), w);
    EXPECT_EQ(source.GetHeight(), h);
    EXPECT_EQ(source.GetColorType(), tzColorType::RGB24);
    EXPECT_EQ(source.GetFrameCount(), 1);
    EXPECT_EQ(source.GetRate(), 0);
    EXPECT_EQ(source.GetScale(), 1);
    // The filler differs from the zero padding in Picture, so the comparison also proves that the
    // padding bytes were delivered.
    std::vector<unsigned char> read(pixels.size(), 0xEE);
    EXPECT_FALSE(source.IsEndOfStream());
    ASSERT_EQ(source.ReadNextFrame(read.data()), 0);
    EXPECT_EQ(read, pixels);
    EXPECT_TRUE(source.IsEndOfStream());
    // The sequential read hands out the single frame once and then returns 1. ReadFrame goes by
    // number, so frame 0 can be fetched again and again, and a number out of range gives 5.
    EXPECT_EQ(source.ReadNextFrame(read.data()), 1);
    EXPECT_EQ(source.ReadFrame(read.data(), 0), 0);
    EXPECT_EQ(source.ReadFrame(read.data(), 0), 0);
    EXPECT_EQ(source.ReadFrame(read.data(), 1), 5);
    EXPECT_TRUE(source.IsBadFrameNumber(1));
    EXPECT_FALSE(source.IsBadFrameNumber(0));
  }
}

TEST(BmpRoundTrip, PaddedFrameObjectsWriteAndReadTheSamePicture) {
  const fs::path file = ScratchDir("bmp_frame_objects") / "p.bmp";
  const int w = 5, h = 3, row = 16;
  const auto pixels = Picture(w, h, row);
  tzVideoFrame frame;
  frame.Configure(w, h, tzColorType::RGB24, 8);
  frame.Import(pixels.data());
  tzBmpWriter writer;
  ASSERT_EQ(writer.Open(file.c_str(), w, h), 0);
  ASSERT_EQ(writer.WriteVideoFrame(frame), 0);
  // Whatever row layout the frame object uses internally, the file must hold the 16-byte rows that
  // BMP requires.
  EXPECT_EQ(ReadFileText(file).substr(54), std::string(pixels.begin(), pixels.end()));

  tzBmpSource source;
  ASSERT_EQ(source.Open(file.c_str()), 0);
  // Left unconfigured on purpose: ReadVideoFrame has to set its size and colour type before Export
  // can return the picture.
  tzVideoFrame back;
  ASSERT_EQ(source.ReadVideoFrame(back, 0), 0);
  std::vector<unsigned char> plain(pixels.size(), 0);
  back.Export(plain.data());
  EXPECT_EQ(plain, pixels);
  EXPECT_EQ(source.ReadNextVideoFrame(back), 1);  // delivered already
  EXPECT_EQ(source.ReadVideoFrame(back, 0), 0);
  EXPECT_EQ(source.ReadVideoFrame(back, 3), 5);

  tzVideoFrame yv12;
  yv12.ConfigureAndAllocate(w, h, tzColorType::YV12, 0);
  // The earlier write left a file here. Removing it lets the last check show that the refused
  // frames created nothing.
  fs::remove(file);
  EXPECT_EQ(writer.WriteVideoFrame(yv12), 1);
  tzVideoFrame otherSize;
  otherSize.ConfigureAndAllocate(w + 1, h, tzColorType::RGB24, 0);
  EXPECT_EQ(writer.WriteVideoFrame(otherSize), 1);
  EXPECT_FALSE(fs::exists(file));
}

TEST(BmpWriter, WritingAgainOverwritesTheFile) {
  const fs::path file = ScratchDir("bmp_overwrite") / "p.bmp";
  tzBmpWriter writer;
  ASSERT_EQ(writer.Open(file.c_str(), 2, 1), 0);
  // Two pixels make 6 bytes, padded to a row of 8.
  const unsigned char first[8] = {1, 2, 3, 4, 5, 6, 0, 0}, second[8] = {9, 9, 9, 8, 8, 8, 0, 0};
  ASSERT_EQ(writer.WriteFrame(first), 0);
  ASSERT_EQ(writer.WriteFrame(second), 0);
  // The header is taken from the file itself, so this checks the pixels and the total length: 54 +
  // 8 bytes, with nothing left of the first frame and nothing appended.
  EXPECT_EQ(ReadFileText(file), ReadFileText(file).substr(0, 54) + std::string(second, second + 8));
}

// A valid 24-bit picture of 3 x 2 as bytes, made by the writer.
std::string GoodBmp(const fs::path& dir) {
  // Rows are 9 bytes padded to 12, so the file has 54 + 24 = 78 bytes. It also stays in dir as
  // good.bmp, which TextsAndCodes opens later. The checks are EXPECT because ASSERT can be used
  // only in functions returning void.
  tzBmpWriter writer;
  const fs::path file = dir / "good.bmp";
  EXPECT_EQ(writer.Open(file.c_str(), 3, 2), 0);
  const auto pixels = Picture(3, 2, 12);
  EXPECT_EQ(writer.WriteFrame(pixels.data()), 0);
  return ReadFileText(file);
}

TEST(BmpSource, MalformedFilesFailTheOpen) {
  const fs::path dir = ScratchDir("bmp_source_malformed");
  const std::string good = GoodBmp(dir);
  struct Case { const char* fault; std::string bytes; int code; };
  // Each helper patches a fresh copy of the valid file, so a case differs from it in one field
  // only.
  auto with = [&](size_t at, uint32_t v) { std::string s = good; SetLe32(s, at, v); return s; };
  auto with16 = [&](size_t at, uint16_t v) { std::string s = good; s[at] = char(v & 0xFF); s[at + 1] = char(v >> 8); return s; };
  // The declared size must fit the bytes present: height 3 needs 36 pixel bytes where 24 exist,
  // and dropping a single byte is enough to fail. The height 0x80000000 is special because its
  // positive counterpart does not fit in a signed 32-bit integer.
  const Case cases[] = {
      {"8 bits per pixel", with16(28, 8), 4},
      {"32 bits per pixel", with16(28, 32), 4},
      {"108-byte header", with(14, 108), 4},
      {"shorter than the headers", good.substr(0, 40), 4},
      {"empty file", "", 4},
      {"pixel data cut short", good.substr(0, good.size() - 1), 4},
      {"width that overflows the size", with(18, 0x7FFFFFFF), 4},
      {"height beyond the file", with(22, 0x7FFFFFFF), 4},
      {"height of the most negative value", with(22, 0x80000000), 4},
      {"negative width", with(18, uint32_t(-3)), 4},
      {"size larger than the file", with(22, 3), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const fs::path file = dir / "bad.bmp";
    WriteBytes(file, c.bytes);
    tzBmpSource source;
    EXPECT_EQ(source.Open(file.c_str()), c.code);
    // Unlike the writer, the source keeps the path after a failed Open, so the message can name
    // the file.
    EXPECT_EQ(Text(source, c.code),
              "Error when reading file \"" + file.string() + "\": Failed to open file! File is missed or corrupted.");
    std::vector<unsigned char> buf(64, 0xEE);
    // After a failed Open a read returns 1 and must leave the caller's buffer alone, which the
    // filler byte shows.
    EXPECT_EQ(source.ReadNextFrame(buf.data()), 1);
    EXPECT_EQ(buf[0], 0xEE);
  }
  tzBmpSource source;
  // A missing file has its own code, 2, though its text is the same as that of code 4 for a
  // malformed one.
  EXPECT_EQ(source.Open((dir / "none.bmp").c_str()), 2);
}

TEST(BmpSource, ReadsTopDownFilesAndIgnoresThePixelOffset) {
  const fs::path dir = ScratchDir("bmp_source_layouts");
  const std::string good = GoodBmp(dir);
  const std::string rows = good.substr(54);
  // Stored top row first: the same picture with a negative height and the rows swapped.
  std::string topDown = good.substr(0, 54) + rows.substr(12, 12) + rows.substr(0, 12);
  // A negative height marks rows stored from the top down. The source reports the height as 2 and
  // still delivers the bottom row first.
  SetLe32(topDown, 22, uint32_t(-2));
  std::string oddOffset = good;
  // Offset 1078 lies past the end of this 78-byte file, so the read can succeed only if the pixels
  // are taken from byte 54.
  SetLe32(oddOffset, 10, 1078);
  const std::string expected = rows;
  for (const auto& [what, bytes] : {std::pair<const char*, std::string>{"top-down", topDown}, {"offset 1078", oddOffset}}) {
    SCOPED_TRACE(what);
    const fs::path file = dir / "p.bmp";
    WriteBytes(file, bytes);
    tzBmpSource source;
    ASSERT_EQ(source.Open(file.c_str()), 0);
    EXPECT_EQ(source.GetHeight(), 2);
    std::vector<unsigned char> buf(24);
    ASSERT_EQ(source.ReadFrame(buf.data(), 0), 0);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), expected);
  }
}

TEST(BmpSource, TextsAndCodes) {
  const fs::path dir = ScratchDir("bmp_source_texts");
  GoodBmp(dir);
  tzBmpSource source;
  std::vector<unsigned char> buf(24);
  EXPECT_EQ(source.ReadNextFrame(buf.data()), 1);  // not opened
  struct Case { int code; const char* message; };
  const Case cases[] = {{0, "No error occured!"}, {1, "Error in YUV reader!"},
                        {2, "Failed to open file! File is missed or corrupted."}, {3, "Unrecognized error!"},
                        {4, "Failed to open file! File is missed or corrupted."}, {5, "Bad frame number occured!"},
                        {6, "Unrecognized error!"}};
  const std::string path = (dir / "good.bmp").string();
  ASSERT_EQ(source.Open(path.c_str()), 0);
  for (const Case& c : cases) EXPECT_EQ(Text(source, c.code), "Error when reading file \"" + path + "\": " + c.message);
  char text[256];
  source.GetDescription(text, sizeof text);
  EXPECT_EQ(std::string(text), "file \"" + path + "\" width 3 height 2");
  source.GetFormatDescription(text, sizeof text);
  EXPECT_STREQ(text, "width 3 height 2");
  // Close returns the source to its unopened state: the width is 0, and reading frame 0 gives 1,
  // as it does before any Open.
  source.Close();
  EXPECT_EQ(source.GetWidth(), 0);
  EXPECT_EQ(source.ReadFrame(buf.data(), 0), 1);
}

// ImageMagick must see the picture the writer meant: size and pixel values, top row first.
TEST(BmpWriter, ImageMagickReadsTheWrittenPicture) {
  // Without the external program the test is skipped, not failed.
  if (RunCommand("command -v identify >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick identify is not installed";
  const fs::path dir = ScratchDir("bmp_imagemagick");
  const fs::path file = dir / "p.bmp", info = dir / "info.txt";
  const int w = 5, h = 3;
  tzBmpWriter writer;
  ASSERT_EQ(writer.Open(file.c_str(), w, h), 0);
  const auto pixels = Picture(w, h, writer.GetRowSize());
  ASSERT_EQ(writer.WriteFrame(pixels.data()), 0);
  // Error output goes into the same file as the result, so a failing run shows identify's own
  // message.
  ASSERT_EQ(RunCommand("identify -format \"%w %h %[hex:p{1,0}] %[hex:p{4,2}]\" '" + file.string() + "' > '" +
                       info.string() + "' 2>&1"), 0)
      << ReadFileText(info);
  // Image row 0 is the buffer's last row (y = 2): pixel (1, 0) is blue 1, green 2, red 10.
  // Image row 2 is the buffer's first row: pixel (4, 2) is blue 4, green 0, red 11.
  const std::string text = ReadFileText(info);
  // The size takes exactly 4 characters, so the first colour starts at position 4. Colours print
  // as red, green, blue, the reverse of the buffer's order.
  EXPECT_EQ(text.substr(0, 4), "5 3 ");
  EXPECT_EQ(text.substr(4, 6), "0A0201") << text;
  // Searching from position 4 skips the spaces around the size. After six hex digits the space is
  // at 10 and the second colour at 11. If no space is found, npos + 1 wraps to 0 and the
  // comparison below fails cleanly.
  const size_t second = text.find(' ', 4) + 1;
  EXPECT_EQ(text.substr(second, 6), "0B0004") << text;
}

}  // namespace
