// The pass over all frames: shots, cuts, black frames, motion and the debug lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "shots/ShotPass.h"
#include "tests/support/MemorySource.h"
#include "tests/support/TestPaths.h"
#include "mediatypes/tzColorType.h"

namespace {

using Ints = std::vector<int32_t>;

// Video frames before `cutAt` are grey, from `cutAt` on a bright picture (in the rows given).
MemorySource::LumaPainter CutPainter(int cutAt, int firstRow = 0, int lastRow = 1 << 30) {
  return [=](int index, uint8_t* luma, int width, int height) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        luma[size_t(y) * width + x] = index >= cutAt && y >= firstRow && y <= lastRow ? uint8_t(220 - (x & 7)) : uint8_t(60);
  };
}

MemorySource::LumaPainter Flat(uint8_t value) {
  return [=](int, uint8_t* luma, int width, int height) { std::memset(luma, value, size_t(width) * height); };
}

struct Pass {
  RecordingAnalyzer analyzer;
  std::string console;
  void Run(tzIVideoSource& source, bool quarter = false, bool debug = false) {
    analyzer.UseSource(&source);
    analyzer.settings.quaterframesd = quarter;
    analyzer.settings.debugoutput = debug;
    testing::internal::CaptureStdout();
    DetectShotsAndBlackFrames(analyzer);
    console = testing::internal::GetCapturedStdout();
  }
  Ints Positions() const {
    Ints p;
    for (const ShotRecord& s : analyzer.shots) p.push_back(s.position);
    return p;
  }
  Ints Lengths() const {
    Ints p;
    for (const ShotRecord& s : analyzer.shots) p.push_back(s.length);
    return p;
  }
};

TEST(ShotPass, CutBetweenVideoFrames49And50OpensTheShotAt49) {
  struct Case {
    const char* name;
    int colorType, width, height;
    bool quarter;
  } cases[] = {
      {"YV12", tzColorType::YV12, 96, 64, false},
      {"YUY2", tzColorType::YUY2, 96, 64, false},
      {"RGB24, padded rows", tzColorType::RGB24, 97, 65, false},
      {"RGB32", tzColorType::RGB32, 96, 64, false},
      {"YV12 quarter", tzColorType::YV12, 192, 128, true},
      {"YUY2 quarter, odd size", tzColorType::YUY2, 193, 129, true},
      {"RGB24 quarter", tzColorType::RGB24, 193, 129, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.width, c.height, 100, c.colorType, CutPainter(50));
    Pass pass;
    pass.Run(source, c.quarter);
    // The change between frames 49 and 50 is found at index 49; the new shot begins with
    // frame 50, the first of the new picture.
    EXPECT_EQ(pass.analyzer.cutFrames, Ints{50});
    EXPECT_EQ(pass.Positions(), (Ints{0, 50}));
    EXPECT_EQ(pass.Lengths(), (Ints{50, 50}));
    // Only the cut changes the picture: its strength is all the motion of the shot it opens.
    EXPECT_EQ(pass.analyzer.shots[0].motion, 0.0);
    EXPECT_GT(pass.analyzer.shots[1].motion, 0.0);
    EXPECT_EQ(pass.analyzer.blackFrames, Ints{1});
    // Frame 1 first, then every frame in sequence; the last one is analysed twice.
    Ints reads;
    for (int i = 1; i < 100; ++i) reads.push_back(i);
    EXPECT_EQ(Ints(source.readLog.begin(), source.readLog.end()), reads);
    EXPECT_EQ(pass.console, std::string(78, '#') + "\n");
  }
}

TEST(ShotPass, MotionIsTheCutStrengthPerPixel) {
  for (bool quarter : {false, true}) {
    SCOPED_TRACE(quarter ? "quarter" : "full");
    const int w = 128, h = 64;
    MemorySource source(w, h, 100, tzColorType::YV12, CutPainter(50));
    Pass pass;
    pass.Run(source, quarter);
    ASSERT_EQ(pass.analyzer.shots.size(), 2u);
    // The only non-zero detector value is the cut's: e = 4d, every sampled pixel changing bin.
    const int blocks = quarter ? (64 >> 5) * (32 >> 5) : (128 >> 5) * (64 >> 5);
    const double e = 4.0 * 2 * 512 * blocks;
    EXPECT_DOUBLE_EQ(pass.analyzer.shots[1].motion, e / (50.0 * w * h) * (quarter ? 0.25 : 1.0));
  }
}

TEST(ShotPass, PicturesChangingOnlyInTheLowerHalfAreNotCut) {
  // The detector samples the upper half of a full plane: RGB frames stored bottom row first
  // must reach it top row first.
  for (int type : {tzColorType::YV12, tzColorType::YUY2, tzColorType::RGB24, tzColorType::RGB32}) {
    SCOPED_TRACE(type);
    MemorySource lower(97, 64, 60, type, CutPainter(30, 40));
    Pass pass;
    pass.Run(lower);
    EXPECT_TRUE(pass.analyzer.cutFrames.empty());
    MemorySource upper(97, 64, 60, type, CutPainter(30, 0, 20));
    Pass upperPass;
    upperPass.Run(upper);
    EXPECT_EQ(upperPass.analyzer.cutFrames, Ints{30});
  }
}

TEST(ShotPass, ShortAndEmptySources) {
  struct Case {
    int frames;
    Ints blackFrames;
  } cases[] = {{0, {1}}, {1, {1}}, {2, {1, 1}}, {3, {1, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    MemorySource source(64, 64, c.frames, tzColorType::YV12, Flat(16));
    Pass pass;
    pass.Run(source);
    ASSERT_EQ(pass.analyzer.shots.size(), 1u);
    EXPECT_EQ(pass.analyzer.shots[0].position, 0);
    EXPECT_EQ(pass.analyzer.shots[0].length, c.frames);
    EXPECT_EQ(pass.analyzer.shots[0].motion, 0.0);  // also for no frames: no 0 / 0
    EXPECT_EQ(pass.analyzer.shots[0].borderClass, -1);
    EXPECT_TRUE(pass.analyzer.cutFrames.empty());
    EXPECT_EQ(pass.analyzer.blackFrames, c.blackFrames);
    EXPECT_EQ(pass.console, c.frames >= 2 ? std::string(78, '#') + "\n" : "");
  }
}

TEST(ShotPass, AllBlackListsEveryIndexAfterTheInitialOne) {
  for (bool quarter : {false, true}) {
    MemorySource source(65, 33, 10, tzColorType::YV12, Flat(16));
    Pass pass;
    pass.Run(source, quarter);
    EXPECT_EQ(pass.analyzer.blackFrames, (Ints{1, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << quarter;
  }
}

TEST(ShotPass, DebugListsInTheWorkingDirectory) {
  auto dir = ScratchDir("shot-pass-debug");
  ScopedWorkingDir cwd(dir);
  {
    MemorySource still(64, 64, 100, tzColorType::YV12, Flat(90));
    Pass pass;
    pass.Run(still, false, true);
    EXPECT_EQ(ReadFileText(dir / "shots"), "");
    EXPECT_EQ(ReadFileText(dir / "blackframes"), "1\n");
  }
  MemorySource cuts(64, 64, 100, tzColorType::YV12, [](int index, uint8_t* luma, int w, int h) {
    std::memset(luma, index < 20 ? 10 : index < 70 ? 120 : 250, size_t(w) * h);
  });
  Pass pass;
  pass.Run(cuts, false, true);
  EXPECT_EQ(ReadFileText(dir / "shots"), "20\n70\n");
  std::string black = "1\n";
  for (int k = 1; k < 19; ++k) black += std::to_string(k) + "\n";
  EXPECT_EQ(ReadFileText(dir / "blackframes"), black);
}

TEST(ShotPass, NoDebugListsWithoutDebugOutput) {
  auto dir = ScratchDir("shot-pass-quiet");
  ScopedWorkingDir cwd(dir);
  MemorySource source(64, 64, 5, tzColorType::YV12, Flat(90));
  Pass pass;
  pass.Run(source);
  EXPECT_FALSE(std::filesystem::exists(dir / "shots"));
  EXPECT_FALSE(std::filesystem::exists(dir / "blackframes"));
}

// A source whose read of one frame fails and leaves the buffer as it was.
class FailingSource : public MemorySource {
 public:
  FailingSource(int failAt, MemorySource::LumaPainter painter)
      : MemorySource(64, 64, 100, tzColorType::YV12, std::move(painter)), failAt(failAt) {}
  int ReadNextFrame(unsigned char* buffer) override {
    if (GetPosition() == failAt && !failed) {
      failed = true;
      ReadFrame(scratch.data(), failAt + 1);  // move past the frame without delivering it
      return 7;
    }
    return MemorySource::ReadNextFrame(buffer);
  }

 private:
  int failAt;
  bool failed = false;
  std::vector<unsigned char> scratch = std::vector<unsigned char>(64 * 64 * 3);
};

TEST(ShotPass, FailedReadAnalysesThePreviousFrameAgain) {
  FailingSource source(50, CutPainter(50));
  Pass pass;
  pass.Run(source);
  EXPECT_EQ(pass.analyzer.cutFrames, Ints{51});  // frame 50 never arrived; 51 brings the change
  EXPECT_EQ(pass.Lengths(), (Ints{51, 49}));
}

}  // namespace
