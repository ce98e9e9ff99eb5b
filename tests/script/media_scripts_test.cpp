// Scripts over real recordings: the source functions, and a recording opened through a
// generated source script.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Script.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// 25 frames of 64x48 at 25 fps, made by the ffmpeg tool.
fs::path MakeRecording(const fs::path& dir, const std::string& name, const std::string& codec) {
  // The codec text goes into the command unquoted, so it can carry further options, as the caller
  // does with "mjpeg -strict -1". The path is quoted.
  fs::path path = dir / name;
  std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 25 -pix_fmt yuv420p -c:v " +
                        codec + " '" + path.string() + "'";
  // This only records a failure and goes on, because the fatal form cannot be used in a function
  // that returns a value.
  EXPECT_EQ(RunCommand(command), 0) << command;
  return path;
}

TEST(MediaScripts, SourceFunctionsDeliverTheRecordingInYv12) {
  fs::path dir = ScratchDir("media-scripts");
  MakeRecording(dir, "clip.ts", "mpeg2video");
  MakeRecording(dir, "clip.avi", "mjpeg -strict -1");
  // The scripts name the recordings without a folder, so they are looked up from here.
  ScopedWorkingDir here(dir);
  for (const char* script : {"DirectShowSource(\"clip.ts\")", "FFMpegSource(\"clip.ts\")", "FFVideoSource(\"clip.ts\")",
                             "AVISource(\"clip.avi\")"}) {
    ScriptEngine engine;
    std::string error;
    ClipPtr clip = engine.EvaluateText(script, "t.avs", &error);
    ASSERT_TRUE(clip) << script << ": " << error;
    const ClipInfo& info = clip->Info();
    EXPECT_EQ(info.frameCount, 25) << script;
    EXPECT_EQ(info.width, 64) << script;
    EXPECT_EQ(info.height, 48) << script;
    EXPECT_EQ(info.colorType, 5) << script;
    // Multiplying crosswise compares the two fractions, so 25/1 and 25000/1000 both count as 25
    // frames per second.
    EXPECT_EQ(info.rateNum * 1, info.rateDen * 25) << script;
  }

  // A trimmed piece plays the recording's own frames.
  ScriptEngine engine;
  std::string error;
  ClipPtr whole = engine.EvaluateText("DirectShowSource(\"clip.ts\")", "t.avs", &error);
  // Trim(17, -2) takes two frames, 17 and 18, and Trim(last, 3, 3) takes the single frame 3. That
  // one must come from the whole recording, since a piece of two frames has no frame 3.
  ClipPtr piece = engine.EvaluateText("DirectShowSource(\"clip.ts\").Trim(17, -2) + Trim(last, 3, 3)", "t.avs", &error);
  ASSERT_TRUE(whole && piece) << error;
  ASSERT_EQ(piece->Info().frameCount, 3);
  std::vector<uint8_t> a(ClipFrameSize(whole->Info())), b(a.size());
  // Each pair is a position in the joined piece and the recording's frame expected there. Whole
  // frames are compared byte by byte.
  for (auto [n, source] : {std::pair{0, 17}, std::pair{1, 18}, std::pair{2, 3}}) {
    ASSERT_TRUE(piece->GetFrame(n, a.data()));
    ASSERT_TRUE(whole->GetFrame(source, b.data()));
    EXPECT_EQ(a, b) << "frame " << n;
  }
}

}  // namespace
