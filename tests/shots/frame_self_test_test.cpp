// The debug self-test: one frame a quarter into the recording as a grey and a colour picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "shots/FrameSelfTest.h"
#include "core/FrameUtils.h"
#include "tests/support/MemorySource.h"
#include "tests/support/TestPaths.h"
#include "mediatypes/tzColorType.h"

namespace {

namespace fs = std::filesystem;

struct Bmp {
  int width = 0, height = 0;
  std::string pixels;  // rows of the file, the first row stored first
  int rowSize = 0;
  const unsigned char* Pixel(int row, int x) const {
    return reinterpret_cast<const unsigned char*>(pixels.data()) + size_t(row) * rowSize + 3 * x;
  }
};

int32_t Le32(const std::string& s, size_t at) {
  int32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

Bmp ReadBmp(const fs::path& path) {
  const std::string file = ReadFileText(path);
  Bmp bmp;
  if (file.size() < 54 || file.compare(0, 2, "BM") != 0) return bmp;
  bmp.width = Le32(file, 18);
  bmp.height = Le32(file, 22);
  bmp.rowSize = (3 * bmp.width + 3) & ~3;
  bmp.pixels = file.substr(54);
  return bmp;
}

// Luma of frame i: a value per frame index and a ramp along the row.
void Painter(int index, uint8_t* luma, int width, int height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) luma[size_t(y) * width + x] = uint8_t(index * 4 + x + y);
}

struct SelfTest {
  fs::path dir;
  std::string console;
  explicit SelfTest(const std::string& name) : dir(ScratchDir(name)) {}
  void Run(tzIVideoSource& source, bool debug = true) {
    ScopedWorkingDir cwd(dir);
    RecordingAnalyzer analyzer;
    analyzer.UseSource(&source);
    analyzer.settings.debugoutput = debug;
    testing::internal::CaptureStdout();
    RunFrameSelfTest(analyzer);
    console = testing::internal::GetCapturedStdout();
  }
};

TEST(FrameSelfTest, OffWritesAndPrintsNothing) {
  MemorySource source(64, 32, 100, tzColorType::YV12, Painter);
  SelfTest t("selftest-off");
  t.Run(source, false);
  EXPECT_EQ(t.console, "");
  EXPECT_TRUE(fs::is_empty(t.dir));
  EXPECT_TRUE(source.readLog.empty());
}

TEST(FrameSelfTest, GreyAndColourPictureOfTheFrameAQuarterIn) {
  struct Case {
    int colorType, width, height;
    const char* line;
  } cases[] = {
      {tzColorType::YV12, 720, 576, "iType = 5\n"},
      {tzColorType::YUY2, 66, 34, "iType = 3\n"},
      {tzColorType::RGB24, 67, 35, "iType = 0\n"},  // rows padded to 4 bytes
      {tzColorType::RGB32, 64, 32, "iType = 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MemorySource source(c.width, c.height, 100, c.colorType, Painter);
    SelfTest t("selftest-" + std::to_string(c.colorType));
    t.Run(source);
    EXPECT_EQ(t.console, c.line);
    EXPECT_EQ(source.readLog, std::vector<int>{25});
    const Bmp grey = ReadBmp(t.dir / "181750.bmp"), colour = ReadBmp(t.dir / "rgbTest.bmp");
    ASSERT_EQ(grey.width, c.width);
    ASSERT_EQ(grey.height, c.height);
    ASSERT_EQ(colour.width, c.width);
    ASSERT_EQ(colour.height, c.height);
    ASSERT_EQ(grey.pixels.size(), size_t(grey.rowSize) * c.height);
    if (c.width == 720) {
      EXPECT_EQ(fs::file_size(t.dir / "181750.bmp"), 1244214u);
    }
    for (int y : {0, c.height / 2, c.height - 1})
      for (int x : {0, 1, c.width - 1}) {
        const uint8_t luma = uint8_t(25 * 4 + x + y);
        // The grey picture stores the plane's top row first (a viewer shows it upside down).
        const unsigned char* g = grey.Pixel(y, x);
        EXPECT_EQ(g[0], luma);
        EXPECT_EQ(g[1], luma);
        EXPECT_EQ(g[2], luma);
        // Neutral chroma gives grey in colour too; RGB frames keep their own bottom-up order.
        const int row = c.colorType == tzColorType::RGB24 || c.colorType == tzColorType::RGB32 ? c.height - 1 - y : y;
        const unsigned char* p = colour.Pixel(row, x);
        EXPECT_NEAR(p[0], luma, 1) << x << "," << y;
        EXPECT_NEAR(p[1], luma, 1);
        EXPECT_NEAR(p[2], luma, 1);
      }
  }
}

// A YV12 source of pure red: Y 76, U 84, V 255.
class RedSource : public MemorySource {
 public:
  RedSource() : MemorySource(16, 8, 4, tzColorType::YV12, [](int, uint8_t*, int, int) {}) {}
  int ReadNextFrame(unsigned char* buffer) override {
    const size_t p = 16 * 8;
    std::memset(buffer, 76, p);
    std::memset(buffer + p, 255, p / 4);       // V first
    std::memset(buffer + p + p / 4, 84, p / 4);  // then U
    return 0;
  }
};

TEST(FrameSelfTest, RedStaysRed) {
  RedSource source;
  SelfTest t("selftest-red");
  t.Run(source);
  const Bmp colour = ReadBmp(t.dir / "rgbTest.bmp");
  ASSERT_EQ(colour.width, 16);
  const unsigned char* p = colour.Pixel(3, 5);
  EXPECT_EQ(p[0], 0);          // blue: 76 + 2.032 * -44 clamps to 0
  EXPECT_NEAR(p[1], 20, 1);    // green: 76 + 0.395 * 44 - 0.581 * 127
  EXPECT_NEAR(p[2], 221, 1);   // red: 76 + 1.14 * 127
  EXPECT_EQ(t.console, "iType = 5\n");
}

TEST(DumpGreyPlane, RowsInPlaneOrderWithZeroPadding) {
  auto dir = ScratchDir("dump-grey");
  const std::vector<uint8_t> plane = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // 5 x 2
  DumpGreyPlane((dir / "g.bmp").c_str(), 5, 2, plane.data());
  const std::string file = ReadFileText(dir / "g.bmp");
  ASSERT_EQ(file.size(), 54u + 16 * 2);
  const std::string expected = std::string("\1\1\1\2\2\2\3\3\3\4\4\4\5\5\5\0", 16) + std::string("\6\6\6\7\7\7\10\10\10\11\11\11\12\12\12\0", 16);
  EXPECT_EQ(file.substr(54), expected);
  // A file that cannot be created is skipped without a word.
  testing::internal::CaptureStdout();
  DumpGreyPlane((dir / "missing" / "g.bmp").c_str(), 5, 2, plane.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
