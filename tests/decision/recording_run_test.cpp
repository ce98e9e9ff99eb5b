// A whole run over an in-memory recording: programme with a channel logo, commercial
// breaks of fast cuts without it, classified by a hand-written classifier file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/Pipeline.h"
#include "core/RecordingAnalyzer.h"
#include "decision/CommercialIntervals.h"
#include "logo/LogoMask.h"
#include "output/ResultFile.h"
#include "output/ResultScripts.h"
#include "tests/support/MemorySource.h"
#include "tests/support/TestPaths.h"
#include "mediatypes/tzColorType.h"

namespace {

constexpr int W = 320, H = 256;

// Programme in frames 0..2999, 4500..7499 and 9000..11999 (shots of 300 frames, logo in the
// top-right corner); commercial breaks in 3000..4499 and 7500..8999 (shots of 30 frames).
struct Recording {
  static constexpr int kFrames = 12000;

  static bool IsProgramme(int frame) { return frame < 3000 || (frame >= 4500 && frame < 7500) || frame >= 9000; }

  // Index of the shot a frame belongs to, counted through the whole recording.
  static int ShotOf(int frame) {
    int shot = 0, start = 0;
    while (true) {
      const int length = IsProgramme(start) ? 300 : 30;
      if (frame < start + length) return shot;
      start += length;
      ++shot;
    }
  }

  static void Paint(int frame, uint8_t* luma, int w, int h) {
    // Flat pictures whose level jumps at every cut; consecutive shots differ by at least 60.
    const int shot = ShotOf(frame);
    const uint8_t level = uint8_t(shot % 2 ? 80 + (shot * 7) % 20 : 160 + (shot * 11) % 30);
    std::memset(luma, level, size_t(w) * h);
    if (!IsProgramme(frame)) return;
    const LogoRegion r = LogoCorner(w, h, 1);
    for (int y = r.y + 10; y < r.y + 30; ++y)
      for (int x = r.x + 16; x < r.x + 48; ++x) luma[size_t(y) * w + x] = 235;
  }
};

void WriteText(const std::filesystem::path& path, const char* text) {
  std::ofstream(path) << text;
}

struct RunFixture : ::testing::Test {
  void SetUp() override {
    dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The logo classifier marks a shot as commercial when its edge logo match lies below the
    // recording's threshold (feature 4); the other classifier marks nothing.
    WriteText(dir / "logo.clf", "1\n1.0 1\n4 0.5 1\n");
    WriteText(dir / "nologo.clf", "0\n");
  }
  std::filesystem::path dir;
};

TEST_F(RunFixture, FindsTheBreaksAndWritesTheResult) {
  ScopedWorkingDir cwd(dir);
  MemorySource source(W, H, Recording::kFrames, tzColorType::YV12, Recording::Paint);
  RecordingAnalyzer analyzer;
  ASSERT_TRUE(analyzer.LoadClassifiers());
  analyzer.UseSource(&source);
  analyzer.inputDirectory = dir.string() + "/";
  analyzer.scriptPath = (dir / "source.avs").string();

  ::testing::internal::CaptureStdout();
  RunPipeline(analyzer);
  EXPECT_TRUE(WriteResult(analyzer));
  EXPECT_TRUE(WriteScripts(analyzer));
  const std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_EQ(analyzer.shots.size(), 130u);
  EXPECT_TRUE(analyzer.logoPresent);
  // Each break's first and last frames are the first and last frames of its pictures, and
  // the programme plays from frame 0.
  EXPECT_EQ(ReadFileText(dir / "result.txt"), "3000 - 4499\n7500 - 8999\n");
  EXPECT_NE(out.find("commercial interval: 3000 - 4499\ncommercial interval: 7500 - 8999\n"), std::string::npos)
      << out;
  EXPECT_EQ(ReadFileText(dir / "Result.avs"),
            "Import(\"" + analyzer.scriptPath +
                "\")\nzelo_source = last\nzelo_result = BlankClip(zelo_source, 0)\n"
                "zelo_result = zelo_result + zelo_source.Trim(0,2999)\n"
                "zelo_result = zelo_result + zelo_source.Trim(4500,7499)\n"
                "zelo_result = zelo_result + zelo_source.Trim(9000,0)\nzelo_result\n");
}

TEST_F(RunFixture, DebugModeLeavesEveryDebugFile) {
  ScopedWorkingDir cwd(dir);
  MemorySource source(W, H, Recording::kFrames, tzColorType::YUY2, Recording::Paint);
  RecordingAnalyzer analyzer;
  ASSERT_TRUE(analyzer.LoadClassifiers());
  analyzer.UseSource(&source);
  analyzer.inputDirectory = dir.string() + "/";
  analyzer.settings.debugoutput = true;

  ::testing::internal::CaptureStdout();
  RunPipeline(analyzer);
  EXPECT_TRUE(WriteResult(analyzer));
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(ReadFileText(dir / "result.txt"), "3000 - 4499\n7500 - 8999\n");
  for (const char* name : {"logoArea.bmp", "logomatch", "logoRel", "borderclasses", "kmeans", "extshots"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_NE(ReadFileText(dir / "logoRel").find("Result:   true\n"), std::string::npos);
  for (const char* line : {"logo mask binarization threshold = ", "innerBorders: 0 - 0 - 0 - 0\n",
                           "kmeanLogo = nan\n", "kmeanLogoConfidence = "})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

TEST_F(RunFixture, RecordingsTooShortForAnyBreak) {
  // No frames give one shot of length 0, a single frame one shot of length 1; no stage may
  // divide by zero or read outside its lists, and the result is empty.
  ScopedWorkingDir cwd(dir);
  for (int frames : {0, 1, 2, 3}) {
    SCOPED_TRACE(frames);
    MemorySource source(W, H, frames, tzColorType::YV12, Recording::Paint);
    RecordingAnalyzer analyzer;
    ASSERT_TRUE(analyzer.LoadClassifiers());
    analyzer.UseSource(&source);
    analyzer.inputDirectory = dir.string() + "/";
    analyzer.settings.debugoutput = true;
    ::testing::internal::CaptureStdout();
    RunPipeline(analyzer);
    EXPECT_TRUE(WriteResult(analyzer));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFileText(dir / "result.txt"), "");
    EXPECT_TRUE(analyzer.borderClasses.empty());
  }
}

}  // namespace
