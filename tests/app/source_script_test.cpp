// How the input is classified, which "source.avs" is written for it and what is opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "core/RecordingAnalyzer.h"
#include "app/SourceScript.h"
#include "core/OutputFiles.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// Runs fn and returns what it printed to standard output and standard error, in order.
template <typename Fn>
std::string CapturedOutput(const fs::path& file, Fn fn) {
  // Text still buffered from before must go to the real streams now, or it would end up in the
  // capture file.
  std::fflush(stdout);
  std::fflush(stderr);
  // These copies keep the real destinations open while descriptors 1 and 2 point elsewhere;
  // without them there would be nothing to restore.
  int savedOut = dup(fileno(stdout));
  int savedErr = dup(fileno(stderr));
  // Both streams are pointed at one open file and so share its write position. Opening the file
  // once for each would give two positions, and the streams would overwrite each other's text.
  FILE* capture = std::fopen(file.c_str(), "w");
  dup2(fileno(capture), fileno(stdout));
  dup2(fileno(capture), fileno(stderr));
  fn();
  // Has to come before the descriptors are restored: what `fn` left in the buffers would otherwise
  // go to the real output and be missing from the result.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, fileno(stdout));
  dup2(savedErr, fileno(stderr));
  // The saved copies are no longer needed; since this runs once per case, leaving them open would
  // use up two descriptors each time.
  close(savedOut);
  close(savedErr);
  std::fclose(capture);
  return ReadFileText(file);
}

// The extension is passed without its dot and must match as a whole: "mpeg2" is not "mpeg", and
// "avs " with a trailing blank is not a script.
TEST(SourceKind, FollowsTheExtensionIgnoringCase) {
  const std::pair<const char*, int> cases[] = {
      {"avs", Script}, {"AVS", Script}, {"mpg", Mpeg},  {"MPEG", Mpeg},   {"ts", Mpeg}, {"Ps", Mpeg},
      {"vob", Mpeg},   {"mkv", Other},  {"mp4", Other}, {"mpeg2", Other}, {"", Other},  {"avs ", Other},
  };
  for (auto [extension, kind] : cases) EXPECT_EQ(GetSourceKind(extension), kind) << extension;
}

// Works without any media: each open fails, but by then the kind, the folder and the script path
// have been set and the script written, and those are what is checked.
TEST(SourceScript, WritesTheScriptThatOpensTheInput) {
  // `inputDirectory` keeps its closing separator, or is empty for a bare file name, so that adding
  // "source.avs" gives `scriptPath`. A script as input is opened directly and none is written.
  struct Case {
    std::string input;
    bool externalDecoder;
    int kind;
    std::string inputDirectory;
    std::string scriptPath;
    std::string script;  // exact bytes of the written script; empty: none is written
  };
  // Either slash ends the folder part, and a dot inside a folder name does not start an extension:
  // "my.dir/recording" has none and counts as Other. A path that holds double quotes is written
  // between triple quotes.
  const Case cases[] = {
      {"", false, Script, "./", "./source.avs", ""},
      {"./source.avs", false, Script, "./", "./source.avs", ""},
      {"x.ts", false, Mpeg, "", "source.avs", "DirectShowSource(\"x.ts\")\n"},
      {"show.MPG", false, Mpeg, "", "source.avs", "DirectShowSource(\"show.MPG\")\n"},
      {"C:\\rec\\film.avs", false, Script, "C:\\rec\\", "C:\\rec\\film.avs", ""},
      {"C:\\rec/sub\\a.mkv", false, Other, "C:\\rec/sub\\", "C:\\rec/sub\\source.avs",
       "DirectShowSource(\"C:\\rec/sub\\a.mkv\")\n"},
      {"clip.mpeg2", false, Other, "", "source.avs", "DirectShowSource(\"clip.mpeg2\")\n"},
      {"recording", false, Other, "", "source.avs", "DirectShowSource(\"recording\")\n"},
      {"my.dir/recording", false, Other, "my.dir/", "my.dir/source.avs", "DirectShowSource(\"my.dir/recording\")\n"},
      {"rec/show.vob", true, Mpeg, "rec/", "rec/source.avs",
       "LoadPlugin(\"/opt/ffms/ffms2.dll\") \nFFMpegSource(\"rec/show.vob\") \n"},
      {"rec/say \"hi\".ts", false, Mpeg, "rec/", "rec/source.avs", "DirectShowSource(\"\"\"rec/say \"hi\".ts\"\"\")\n"},
  };
  const fs::path dir = ScratchDir("source-script");
  ScopedWorkingDir here(dir);
  // On a POSIX system the backslash is an ordinary character. "C:\rec" is therefore one folder
  // here, and the script for "C:\rec/sub\a.mkv" becomes a file named "sub\source.avs" inside it.
  for (const char* folder : {"rec", "my.dir", "C:\\rec"}) fs::create_directory(folder);
  for (const Case& c : cases) {
    // Scripts left by earlier cases would break the check that none is written, and "./source.avs"
    // would exist as an input.
    fs::remove("source.avs");
    fs::remove("rec/source.avs");
    // The old text has 47 bytes and the script for "x.ts" only 25, so a writer that did not empty
    // the file first would leave a tail that the exact comparison catches.
    if (!c.script.empty()) std::ofstream(c.scriptPath) << "an older script\nof more lines than the new one\n";
    // Each case is a run of its own: the inputs of the cases before, now deleted, may have
    // left their inode numbers to the files this one writes.
    ForgetProtectedInputs();
    RecordingAnalyzer a;
    a.settings.externalDecoder = c.externalDecoder;
    // Set for all cases, but expected in the script only where `externalDecoder` is true.
    a.settings.ffmpegSourcePlugin = "/opt/ffms/ffms2.dll";
    int code = 0;
    // The printed text is dropped on purpose; the capture only keeps the expected error messages
    // out of the test's output.
    CapturedOutput(dir / "out.txt", [&] { code = OpenSource(c.input, a); });
    EXPECT_NE(code, 0) << c.input;  // nothing here exists to be opened
    EXPECT_EQ(a.sourceKind, c.kind) << c.input;
    EXPECT_EQ(a.inputDirectory, c.inputDirectory) << c.input;
    EXPECT_EQ(a.scriptPath, c.scriptPath) << c.input;
    if (c.script.empty())
      EXPECT_FALSE(fs::exists(dir / "source.avs")) << c.input;
    else
      EXPECT_EQ(ReadFileText(c.scriptPath), c.script) << c.input;
  }
}

// Two kinds of failure end with the same code: a path that cannot be expressed in a script string,
// and a script file that cannot be created.
TEST(SourceScript, RefusesWhatItCannotWriteAndOpensNothing) {
  struct Case {
    std::string input;
    std::string output;
  };
  const char* why =
      "cannot be written into a script string (it holds a line break or another control character, three double "
      "quotes in a row, or a double quote at its start or end)\n";
  // The line break is expected as "\x0A", which keeps the message on one line. The folder
  // "missing" is never created, which gives the third message.
  const Case cases[] = {
      {"line\nbreak.ts", "cannot write source script \"source.avs\": the input path \"line\\x0Abreak.ts\" " + std::string(why)},
      {"a\"\"\"b.ts", "cannot write source script \"source.avs\": the input path \"a\"\"\"b.ts\" " + std::string(why)},
      {"missing/show.ts", "Error when writing file \"missing/source.avs\": No such file or directory\n"},
      {"folder/show.ts", "Error when writing file \"folder/source.avs\": Is a directory\n"},
  };
  const fs::path dir = ScratchDir("source-script-refused");
  ScopedWorkingDir here(dir);
  // A folder that bears the script's own name makes opening it for writing fail with "Is a
  // directory".
  fs::create_directories("folder/source.avs");
  for (const Case& c : cases) {
    RecordingAnalyzer a;
    int code = 0;
    std::string printed = CapturedOutput(dir / "out.txt", [&] { code = OpenSource(c.input, a); });
    EXPECT_EQ(code, kSourceScriptFailed) << c.input;
    // Comparing the entire output also shows that no attempt to open followed, since a failed one
    // would add its own message.
    EXPECT_EQ(printed, c.output);
    EXPECT_FALSE(fs::exists("source.avs"));
  }
}

}  // namespace

namespace {

// The whole path with a real recording: ffmpeg, which must be on the command path, makes a clip of
// 30 frames, and OpenSource writes a script for it and opens that script. A failed command ends
// the test at once, as nothing after it could work.
TEST(SourceScript, OpensARecordingThroughTheWrittenScript) {
  const fs::path dir = ScratchDir("source-script-open");
  ScopedWorkingDir here(dir);
  fs::create_directory("rec");
  ASSERT_EQ(RunCommand("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 30 "
                       "-c:v mpeg2video rec/show.ts"),
            0);
  RecordingAnalyzer a;
  int code = 0;
  std::string printed = CapturedOutput(dir / "out.txt", [&] { code = OpenSource("rec/show.ts", a); });
  ASSERT_EQ(code, 0) << printed;
  EXPECT_EQ(ReadFileText("rec/source.avs"), "DirectShowSource(\"rec/show.ts\")\n");
  EXPECT_EQ(a.scriptPath, "rec/source.avs");
  EXPECT_EQ(a.video.GetFrameCount(), 30);
  EXPECT_EQ(a.video.GetColorType(), 5);
  // One and a half bytes per pixel, 4608 in all for 64 by 48.
  std::vector<unsigned char> frame(64 * 48 * 3 / 2);
  // Frames count from 0, so 29 is the last of the 30; reading it shows that the reported count can
  // really be reached.
  EXPECT_EQ(a.video.ReadFrame(frame.data(), 29), 0);
}

TEST(SourceScript, PrintsTheScriptErrorBeforeTheOpenError) {
  const fs::path dir = ScratchDir("source-script-error");
  ScopedWorkingDir here(dir);
  std::ofstream("bad.avs") << "BlankClip(length=10)\nTrim(0, 4, length=2)\n";
  RecordingAnalyzer a;
  int code = 0;
  std::string printed = CapturedOutput(dir / "out.txt", [&] { code = OpenSource("bad.avs", a); });
  EXPECT_EQ(code, 2);
  // The cause comes first, with its line and column, then the general message. Both name "bad.avs"
  // itself, because a script given as input is not wrapped in another.
  EXPECT_EQ(printed,
            "Trim: invalid arguments: give only one of last_frame, end and length (bad.avs, line 2, column 1)\n"
            "Error when reading file \"bad.avs\": Failed to open file! File is missed or corrupted or required codecs "
            "are not installed.\n");
}

}  // namespace
