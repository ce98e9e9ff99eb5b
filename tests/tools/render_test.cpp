// vantrel-render: result scripts written by hand, played into video files.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/tools/ToolRun.h"

namespace fs = std::filesystem;

namespace {

// The result script's own layout: the imported source, then the programme pieces.
std::string ResultScript(const char* source, const std::vector<std::pair<int, int>>& pieces) {
  // The result starts as a clip of length 0 with the source's properties, and each piece is
  // appended to it in turn. A last frame of 0 is passed straight to Trim, where it means "to the
  // end of the clip".
  std::string s = std::string("Import(\"") + source + "\")\nzelo_source = last\nzelo_result = BlankClip(zelo_source, 0)\n";
  for (const auto& [first, last] : pieces)
    s += "zelo_result = zelo_result + zelo_source.Trim(" + std::to_string(first) + "," + std::to_string(last) + ")\n";
  return s + "zelo_result\n";
}

int CountedFrames(const fs::path& dir, const std::string& file, std::string* codec) {
  // With -count_frames ffprobe decodes the stream and counts, rather than trusting a header. The
  // answer is one line such as "h264,199", split at the comma.
  const ToolResult r = RunIn(dir, "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_name,nb_read_frames -of csv=p=0 '" + file + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t comma = r.out.find(',');
  // Without a comma there was no video stream to describe: -1 matches no expected count, and
  // *codec stays as the caller left it.
  if (comma == std::string::npos) return -1;
  *codec = r.out.substr(0, comma);
  return std::atoi(r.out.c_str() + comma + 1);
}

TEST(Render, ScriptsBecomeVideoFilesWithTheirFrames) {
  const fs::path dir = ScratchDir("tools-render");
  // 4 s at 25 fps: frames 0 to 99.
  ASSERT_EQ(RunIn(dir, "ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 "
                       "-c:v mpeg2video -g 12 -f mpegts rec.ts").status, 0);
  std::ofstream(dir / "blank.avs") << "BlankClip(length=300, width=176, height=144, fps=25)\n";
  std::ofstream(dir / "yuy2.avs") << "BlankClip(length=40, width=64, height=48, pixel_type=\"YUY2\", fps=30)\n";
  std::ofstream(dir / "source.avs") << "DirectShowSource(\"rec.ts\")\n";
  // Of 300 frames, 1 to 99 give 99 and 200 to the end gives 100, so 199 in all.
  std::ofstream(dir / "Result.avs") << ResultScript("blank.avs", {{1, 99}, {200, 0}});
  // Frames 1 to 24 give 24, and 60 to 99 give 40. This source is a real recording that has to be
  // decoded, unlike the generated blank clips.
  std::ofstream(dir / "Recording.avs") << ResultScript("source.avs", {{1, 24}, {60, 0}});
  std::ofstream(dir / "Yuy2.avs") << ResultScript("yuy2.avs", {{10, 19}});
  // The captioned script of the whole recording, with a break at its very start.
  std::ofstream(dir / "DebugScript.avs")
      << "Import(\"blank.avs\")\nzelo_source = last\nzelo_result = BlankClip(zelo_source, 0)\n"
         "zelo_result = zelo_result + \t\t\t\t\t\t\t\t Subtitle(zelo_source.Trim(0,-1), \"Programme\")\n"
         "zelo_result = zelo_result + \t\t\t\t\t\t\t\t Subtitle(zelo_source.Trim(0,99), \"Commercial\")\n"
         "zelo_result = zelo_result + \t\t\t\t\t\t Subtitle(zelo_source.Trim(100,0), \"Programme\")\nzelo_result\n";
  // The counts are written as one term per piece. In the captioned script Trim(0,-1) is a single
  // frame, as a negative end is a length; Trim(0,99) is 100 frames and Trim(100,0) the remaining
  // 200, so 301 come from a clip of 300, with frame 0 shown twice.
  const struct {
    const char* script;
    const char* output;
    const char* codec;
    int frames;
  } cases[] = {
      {"Result.avs", "result.mp4", "h264", 99 + 100},
      {"Result.avs", "result.mkv", "h264", 99 + 100},
      {"Result.avs", "result.ts", "mpeg2video", 99 + 100},
      {"Recording.avs", "recording.mp4", "h264", 24 + 40},
      {"Yuy2.avs", "yuy2.mkv", "h264", 10},
      {"DebugScript.avs", "debug.ts", "mpeg2video", 1 + 100 + 200},
  };
  // Every run uses the same folder, so the output names differ from case to case. The same script
  // is rendered to three containers, and the expected codec follows the extension: mpeg2video for
  // .ts, h264 for .mp4 and .mkv.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " -> " + c.output);
    const ToolResult r = RunIn(dir, ToolPath("vantrel-render") + " " + c.script + " " + c.output);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("rendering: frame"), std::string::npos) << r.out;
    std::string codec;
    EXPECT_EQ(CountedFrames(dir, c.output, &codec), c.frames);
    EXPECT_EQ(codec, c.codec);
  }
  // --crf changes the encoding, not the frames.
  const ToolResult q = RunIn(dir, ToolPath("vantrel-render") + " --crf 40 Result.avs low.mp4");
  ASSERT_EQ(q.status, 0) << q.err;
  std::string codec;
  // The same 99 + 100 frames as Result.avs gives above without the option.
  EXPECT_EQ(CountedFrames(dir, "low.mp4", &codec), 199);
}

TEST(Render, BadScriptsFailWithoutOutput) {
  const fs::path dir = ScratchDir("tools-render-bad");
  std::ofstream(dir / "error.avs") << "BlankClip(length=10)\nTrim(-3, 2)\n";
  std::ofstream(dir / "empty.avs") << "BlankClip(length=0)\n";
  std::ofstream(dir / "missing-source.avs") << "DirectShowSource(\"gone.ts\")\n";
  // A script that renders, so the cases using it can fail only on their output name, option value
  // or folder.
  std::ofstream(dir / "ok.avs") << "BlankClip(length=10)\n";
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"gone.avs out.mp4", "cannot read 'gone.avs'"},
      {"error.avs out.mp4", "Trim: invalid arguments"},
      {"empty.avs out.mp4", "without frames"},
      {"missing-source.avs out.mp4", "gone.ts"},
      {"ok.avs out.avi", "must end in .mp4, .mkv or .ts"},
      {"--crf 60 ok.avs out.mp4", "goes from 0 to 51"},
      {"ok.avs no/out.mp4", "no such folder"},
  };
  // Taken once, after the scripts are written and before any run. Each case is compared with this
  // same list, so an output or temporary file left by one case shows up at once, and in the cases
  // after it. Names are compared, not contents.
  const std::vector<std::string> before = Listing(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolResult r = RunIn(dir, ToolPath("vantrel-render") + " " + c.arguments);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Listing(dir), before);
  }
}

}  // namespace
