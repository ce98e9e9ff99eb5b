// A recording whose second half the decoder cannot read: H.264 followed by MPEG-2 on the same
// PID (two recordings joined with cat). The run must cost about what a clean recording of the
// same length costs, keep the decoder's complaints off standard error, and change no input.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/BoundedRun.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

bool Make(const fs::path& out, const std::string& video, int seconds, const std::string& codec) {
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i " + video + ":rate=25:duration=" +
                              std::to_string(seconds) + " -f lavfi -i sine=frequency=440:duration=" +
                              std::to_string(seconds) + " " + codec + " -c:a mp2 -f mpegts '" + out.string() + "'";
  return RunCommand(command) == 0;
}

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace

TEST(AdversarialUndecodable, SecondHalfInAnotherCodecCostsAboutAsMuchAsACleanRun) {
  const fs::path dir = ScratchDir("adversarial-undecodable");
  const fs::path cleanDir = dir / "clean", mixedDir = dir / "mixed";
  fs::create_directories(cleanDir);
  fs::create_directories(mixedDir);
  for (const fs::path& d : {cleanDir, mixedDir})
    for (const char* model : {"logo.clf", "nologo.clf"}) fs::copy_file(SourceDir() / "data" / model, d / model);
  const std::string h264 = "-c:v libx264 -preset ultrafast -g 25";
  ASSERT_TRUE(Make(dir / "h1.ts", "testsrc2=size=640x360", 8, h264));
  ASSERT_TRUE(Make(dir / "s1.ts", "testsrc=size=720x576", 8, "-c:v mpeg2video -g 12 -q:v 4"));
  ASSERT_TRUE(Make(cleanDir / "clean.ts", "testsrc2=size=640x360", 16, h264));
  ASSERT_EQ(RunCommand("cat '" + (dir / "h1.ts").string() + "' '" + (dir / "s1.ts").string() + "' > '" +
                       (mixedDir / "mixed.ts").string() + "'"),
            0);

  const std::string exe = (BinaryDir() / "app" / "vantrel").string();
  const BoundedRunResult clean = RunBounded(BoundedRunOptions({exe, "clean.ts"}, cleanDir));
  ASSERT_EQ(clean.Crash(), "");
  ASSERT_EQ(clean.status, 0) << clean.err;

  const FolderSnapshot before = FolderSnapshot::Take(mixedDir);
  const BoundedRunResult mixed = RunBounded(BoundedRunOptions({exe, "mixed.ts"}, mixedDir));
  const FolderSnapshot after = FolderSnapshot::Take(mixedDir);
  EXPECT_EQ(mixed.Crash(), "");
  EXPECT_EQ(mixed.status, 0) << mixed.err;
  EXPECT_EQ(Bounds::FromClean(clean).Check(mixed), "") << "clean run: " << clean.wallSeconds << " s";
  EXPECT_EQ(before.Changed(after, {"mixed.ts", "logo.clf", "nologo.clf"}), std::vector<std::string>{});
  EXPECT_EQ(before.LeftoverTemporaries(after), std::vector<std::string>{});
  // The decoder's own messages stay quiet: a few lines of the program at most, among them
  // the one that says how much of the recording could not be decoded.
  EXPECT_LE(Lines(mixed.err), 5) << mixed.err.substr(0, 2000);
  EXPECT_NE(mixed.err.find("frames of \"mixed.ts\" could not be decoded"), std::string::npos) << mixed.err;
  EXPECT_EQ(clean.err.find("could not be decoded"), std::string::npos) << clean.err;
}
