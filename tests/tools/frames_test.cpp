// vantrel-frames against ffmpeg: the luma MD5 lines and the y4m pictures of a recording, in
// sequence, listed and shuffled; and its refusals.
#include <gtest/gtest.h>

#include <map>

#include "tests/tools/ToolRun.h"

namespace fs = std::filesystem;

namespace {

// frame number (the pts column) -> hash, from framemd5 lines.
std::map<int, std::string> HashesByPts(const std::string& text) {
  std::map<int, std::string> out;
  for (const std::string& l : Lines(text)) {
    // Lines drops empty lines, so l[0] exists here. Header lines start with '#' and carry no
    // frame.
    if (l[0] == '#') continue;
    int stream = 0, dts = 0, pts = 0;
    char hash[33] = {};
    // A frame line holds stream, dts, pts, duration, size and hash. The starred fields are read
    // but not counted, so a full match returns 4. The limit of 32 leaves room for the terminator
    // in the 33 bytes. A pts that comes twice keeps only its last hash.
    if (std::sscanf(l.c_str(), "%d, %d, %d, %*d, %*d, %32s", &stream, &dts, &pts, hash) == 4) out[pts] = hash;
  }
  return out;
}

// The map iterates by ascending pts, so hashes printed in shuffled order come out in the same
// sequence as ffmpeg's. The frame numbers themselves are dropped: tests that need them use
// HashesByPts.
std::vector<std::string> HashColumn(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& [pts, hash] : HashesByPts(text)) out.push_back(hash);
  return out;
}

// Passthrough stops ffmpeg from duplicating or dropping frames to even out the rate, and
// extractplanes leaves only luma to be hashed.
const char kFramemd5[] = " -map 0:v:0 -fps_mode passthrough -vf extractplanes=y -f framemd5 -";

}  // namespace

TEST(FramesTool, LumaHashesAndPicturesAreFfmpegsInEveryOrder) {
  const fs::path dir = ScratchDir("frames-tool");
  const std::string source = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25:duration=2 ";
  // B-frames in AVI (no pts on references) and in a program stream.
  ASSERT_EQ(RunCommand(source + "-c:v mpeg4 -bf 2 -g 12 '" + (dir / "a.avi").string() + "'"), 0);
  ASSERT_EQ(RunCommand(source + "-c:v mpeg2video -bf 2 -g 12 -f vob '" + (dir / "a.mpg").string() + "'"), 0);
  const std::string tool = ToolPath("vantrel-frames");
  for (const char* file : {"a.avi", "a.mpg"}) {
    SCOPED_TRACE(file);
    const ToolResult ref = RunIn(dir, std::string("ffmpeg -nostdin -v error -i ") + file + kFramemd5);
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::vector<std::string> expected = HashColumn(ref.out);
    // 2 s at 25 fps. Frames that shared a pts would have merged in the map, so this also shows
    // that the reference has one entry per picture.
    ASSERT_EQ(expected.size(), 50u);
    for (const char* order : {"", "--shuffle 9 --threads 3", "--frames 0-49"}) {
      const ToolResult r = RunIn(dir, tool + " --md5 --no-index-cache " + order + " " + file);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(HashColumn(r.out), expected) << order;
    }
    // The y4m stream decodes to the same pictures.
    const ToolResult y4m = RunIn(dir, tool + " --no-index-cache " + file + " - | ffmpeg -nostdin -v error -i -" + kFramemd5);
    // In a shell pipeline the status is that of the last command, and RunIn's redirections bind to
    // it too, so status, out and err here are those of the decoding ffmpeg.
    ASSERT_EQ(y4m.status, 0) << y4m.err;
    EXPECT_EQ(HashColumn(y4m.out), expected);
  }

  // A script, with frames listed out of order: each line names the frame it hashes.
  std::FILE* script = std::fopen((dir / "t.avs").c_str(), "w");
  ASSERT_TRUE(script);
  std::fputs("FFVideoSource(\"a.mpg\").Trim(10, 19)\n", script);
  // Closing flushes the script to disk before the tool opens it.
  std::fclose(script);
  const ToolResult r = RunIn(dir, tool + " --md5 --frames 7,2 t.avs");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<int, std::string> listed = HashesByPts(r.out);
  const std::vector<std::string> all = HashColumn(RunIn(dir, std::string("ffmpeg -nostdin -v error -i a.mpg") + kFramemd5).out);
  ASSERT_EQ(listed.size(), 2u);
  // Trim(10, 19) makes source frame 10 the script's frame 0, so frame 7 is source frame 17 and
  // frame 2 is source frame 12.
  EXPECT_EQ(listed.at(7), all.at(17));
  EXPECT_EQ(listed.at(2), all.at(12));

  // AVISource, which the script engine gets from the video library.
  std::FILE* avi = std::fopen((dir / "avi.avs").c_str(), "w");
  ASSERT_TRUE(avi);
  std::fputs("AVISource(\"a.avi\")\n", avi);
  std::fclose(avi);
  const ToolResult viaAvi = RunIn(dir, tool + " --md5 avi.avs");
  ASSERT_EQ(viaAvi.status, 0) << viaAvi.err;
  EXPECT_EQ(HashColumn(viaAvi.out), HashColumn(RunIn(dir, std::string("ffmpeg -nostdin -v error -i a.avi") + kFramemd5).out));
}

TEST(FramesTool, RefusesWithOneLine) {
  const fs::path dir = ScratchDir("frames-tool-refusals");
  // 0.4 s at 25 fps gives frames 0 to 9, so the request for frame 10 below is just past the end.
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.4 -c:v mpeg4 '" +
                       (dir / "a.avi").string() + "'"),
            0);
  const std::string tool = ToolPath("vantrel-frames");
  for (const char* args : {"--md5 missing.ts", "--md5 --frames 5-2 a.avi", "--md5 --frames 10 a.avi",
                           "--md5 --frames 1 --shuffle 2 a.avi", "--md5 --threads 999 a.avi", "--md5 a.avi out.y4m"}) {
    SCOPED_TRACE(args);
    const ToolResult r = RunIn(dir, tool + " " + args);
    EXPECT_NE(r.status, 0);
    // Hash lines begin with the stream number, "0, ", so finding none means that no frame was
    // printed.
    EXPECT_EQ(r.out.find("0, "), std::string::npos) << "no frames before the refusal";
    // Only status 1 is held to the single prefixed line; for other failures a non-zero status is
    // enough.
    if (r.status == 1) {
      EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
      EXPECT_EQ(r.err.rfind("vantrel-frames: ", 0), 0u) << r.err;
    }
  }
}
