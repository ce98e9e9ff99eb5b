// Scripts opened as files with one raw video stream, and how scripts find the scripts they
// import.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "mediatypes/tzFourCC.h"
#include "platform/AviFileLayer.h"
#include "platform/Script.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// Checks script files in two ways: opened through AviFileOpen as a file with one raw video stream,
// and run by ScriptEngine when they import other scripts. This helper writes the scripts, making
// missing folders on the way, and closes each file before it returns, so it can be opened at once.
// Most import tests first move into their scratch folder, so that short names are found and error
// messages show them without a path. Where a test runs several scripts, each gets a new engine, so
// nothing evaluated earlier can affect the outcome.
fs::path Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  return path;
}

TEST(ScriptFile, PresentsTheClipAsOneRawVideoStream) {
  struct Case {
    const char* pixelType;
    uint32_t fourCC;
    int bits;
    int frameBytes;
  };
  // YV12 stores a quarter-size pair of colour planes beside the luma, so it needs 12 bits per
  // pixel and 64 * 48 * 3 / 2 = 4608 bytes. YUY2 needs 16 bits and 6144 bytes.
  for (const Case& c : {Case{"YV12", tzFourCC("YV12"), 12, 64 * 48 * 3 / 2}, Case{"YUY2", tzFourCC("YUY2"), 16, 64 * 48 * 2}}) {
    fs::path path = Write(ScratchDir("script-file") / "a.avs",
                          std::string("BlankClip(length=7, width=64, height=48, fps=25, color=$FF0000, pixel_type=\"") +
                              c.pixelType + "\")\n");
    std::string error;
    std::unique_ptr<AviFile> file = AviFileOpen(path.c_str(), &error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->StreamCount(), 1);
    EXPECT_EQ(file->Stream(1), nullptr);
    // The stream is reached through the file, so this reference is used only while `file` is
    // alive.
    AviFileStream& s = *file->Stream(0);
    const tzStreamInfo& info = s.Info();
    EXPECT_EQ(info.fccType, tzFourCC("vids"));
    EXPECT_EQ(info.fccHandler, c.fourCC);
    EXPECT_EQ(info.rate, 25u);
    EXPECT_EQ(info.scale, 1u);
    EXPECT_EQ(info.start, 0u);
    EXPECT_EQ(info.length, 7u);
    // The right and bottom edges lie just outside the picture, so the plain difference is the
    // size.
    EXPECT_EQ(info.frame.right - info.frame.left, 64);
    EXPECT_EQ(info.frame.bottom - info.frame.top, 48);

    ASSERT_EQ(s.FormatSize(), int(sizeof(tzBitmapInfoHeader)));
    tzBitmapInfoHeader format;
    ASSERT_TRUE(s.ReadFormat(&format, sizeof format));
    EXPECT_EQ(format.compression, c.fourCC);
    EXPECT_EQ(format.bitCount, c.bits);
    EXPECT_EQ(format.width, 64);
    EXPECT_EQ(format.height, 48);

    int size = 0;
    // Reading without a buffer succeeds and only reports how many bytes the frame needs.
    EXPECT_EQ(s.Read(3, nullptr, 0, &size), 0);
    EXPECT_EQ(size, c.frameBytes);
    std::vector<uint8_t> buffer(size_t(c.frameBytes), 0);
    // Frame 6 is the last of seven and the buffer is exactly large enough, so this read lies right
    // at both limits that the failing reads below step over.
    EXPECT_EQ(s.Read(6, buffer.data(), c.frameBytes, &size), 0);
    // In both pixel formats the first byte is the luma of the top left pixel, so one check covers
    // both.
    EXPECT_EQ(buffer[0], 81);  // the luma of red
    // Reading fails one frame past the end, before the first frame, and with a buffer one byte too
    // short.
    EXPECT_NE(s.Read(7, buffer.data(), c.frameBytes, &size), 0);
    EXPECT_NE(s.Read(-1, buffer.data(), c.frameBytes, &size), 0);
    EXPECT_NE(s.Read(0, buffer.data(), c.frameBytes - 1, &size), 0);
    // Raw frames do not depend on each other, so each one is its own key frame.
    EXPECT_EQ(s.FindKeyFrameBefore(5), 5);
  }
}

TEST(ScriptFile, AFailingScriptOpensNothingAndSaysWhy) {
  fs::path dir = ScratchDir("script-file-errors");
  struct Case {
    fs::path path;
    std::string error;
  };
  const std::string missing = (dir / "missing.avs").string();
  // Each message gives the cause first and then, if a line of a script is to blame, the file, line
  // and column. The two spaces before Trim put it at column 3. A missing file or a wrong result
  // type has no such line. "/dev/zero" would never end if it were read, so only plain files are
  // accepted.
  const Case cases[] = {
      {Write(dir / "bad.avs", "BlankClip(length=10)\n  Trim(0, 3, lenght=2)\n"),
       "Trim: there is no argument named 'lenght' (" + (dir / "bad.avs").string() + ", line 2, column 3)"},
      {missing, "Script: cannot open '" + missing + "': No such file or directory"},
      {Write(dir / "number.avs", "42\n"), "Script: '" + (dir / "number.avs").string() + "' returns int, not a clip"},
      {Write(dir / "device.avs", "Import(\"/dev/zero\")\n"),
       "Import: cannot open '/dev/zero': it is not a plain file (" + (dir / "device.avs").string() + ", line 1, column 1)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(AviFileOpen(c.path.c_str(), &error), nullptr);
    EXPECT_EQ(error, c.error);
  }
  // Sources report their own failure under the script function's name.
  Write(dir / "media.avs", "\n DirectShowSource(\"" + (dir / "none.ts").string() + "\")\n");
  std::string error;
  EXPECT_EQ(AviFileOpen((dir / "media.avs").c_str(), &error), nullptr);
  EXPECT_EQ(error.rfind("DirectShowSource: ", 0), 0u) << error;
  EXPECT_NE(error.find("line 2, column 2)"), std::string::npos) << error;
  Write(dir / "avi.avs", "AVISource(\"none.avi\")\n");
  EXPECT_EQ(AviFileOpen((dir / "avi.avs").c_str(), &error), nullptr);
  EXPECT_EQ(error.rfind("AVISource: ", 0), 0u) << error;
}

TEST(ScriptFile, ReadsScriptsWrittenOnWindows) {
  // The three bytes at the start are a UTF-8 byte order mark, and the lines end in a carriage
  // return and a line feed. Neither may be taken for part of the script.
  fs::path path = Write(ScratchDir("script-file-windows") / "w.avs", "\xEF\xBB\xBF# saved by Notepad\r\nBlankClip(length=4)\r\n");
  std::string error;
  std::unique_ptr<AviFile> file = AviFileOpen(path.c_str(), &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->Stream(0)->Info().length, 4u);
}

TEST(ScriptImport, FindsScriptsInTheWorkingFolderFirstThenBesideTheImporter) {
  fs::path dir = ScratchDir("script-import");
  Write(dir / "work" / "piece.avs", "BlankClip(length=3)\n");
  Write(dir / "scripts" / "piece.avs", "BlankClip(length=5)\n");
  fs::path main = Write(dir / "scripts" / "main.avs", "Import(\"piece.avs\")\n");
  // The first working folder has its own "piece.avs" with 3 frames, which wins. The second has
  // none, so the one beside "main.avs" with 5 frames is used.
  for (auto [cwd, frames] : {std::pair{dir / "work", 3}, std::pair{dir, 5}}) {
    ScopedWorkingDir here(cwd);
    ScriptEngine engine;
    std::string error;
    ClipPtr clip = engine.EvaluateFile(main.string(), &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->Info().frameCount, frames) << cwd;
  }
}

TEST(ScriptImport, CyclesAndRunawayChainsAreRefused) {
  fs::path dir = ScratchDir("script-import-cycles");
  ScopedWorkingDir here(dir);
  Write(dir / "self.avs", "Import(\"self.avs\")\n");
  Write(dir / "a.avs", "BlankClip(length=1)\nImport(\"b.avs\")\n");
  Write(dir / "b.avs", "\n\nImport(\"a.avs\")\n");
  // No file repeats in this chain, so cycle detection cannot stop it and the depth limit must.
  // Files 0 to 15 fill the 16 levels, and the import of chain16.avs in chain15.avs is refused. The
  // missing file at the end of the chain is never reached.
  for (int i = 0; i < 40; ++i)
    Write(dir / ("chain" + std::to_string(i) + ".avs"), "Import(\"chain" + std::to_string(i + 1) + ".avs\")\n");
  struct Case {
    const char* script;
    std::string error;
  };
  const Case cases[] = {
      {"self.avs", "Import: 'self.avs' imports itself (an import cycle) (self.avs, line 1, column 1)"},
      {"a.avs", "Import: 'a.avs' imports itself (an import cycle) (b.avs, line 3, column 1)"},
      {"chain0.avs", "Import: scripts import each other more than 16 levels deep at 'chain16.avs' (chain15.avs, line 1, column 1)"},
  };
  for (const Case& c : cases) {
    ScriptEngine engine;
    std::string error;
    EXPECT_EQ(engine.EvaluateFile(c.script, &error), nullptr);
    EXPECT_EQ(error, c.error);
  }
}

// Files fanning out: every level imports the next ten times. A file is evaluated once and
// taken over afterwards, so seven levels (10^7 imports written out) cost seven evaluations.
TEST(ScriptImport, AFileImportedAgainIsTakenOverFromItsFirstEvaluation) {
  fs::path dir = ScratchDir("script-import-fan-out");
  ScopedWorkingDir here(dir);
  const int levels = 7;
  // Files 0 to 6 each import the next one ten times, and fan7.avs holds the clip. Evaluating every
  // import separately would exceed the limit of 1000 files per run, so getting a clip at all shows
  // that results are reused.
  for (int i = 0; i < levels; ++i) {
    std::string text;
    for (int k = 0; k < 10; ++k) text += "Import(\"fan" + std::to_string(i + 1) + ".avs\")\n";
    Write(dir / ("fan" + std::to_string(i) + ".avs"), text);
  }
  Write(dir / ("fan" + std::to_string(levels) + ".avs"), "BlankClip(length=9)\n");
  ScriptEngine engine;
  std::string error;
  ClipPtr clip = engine.EvaluateFile("fan0.avs", &error);
  ASSERT_TRUE(clip) << error;
  EXPECT_EQ(clip->Info().frameCount, 9);
}

// Taking an evaluation over gives what evaluating the file again would: a file that reads a
// variable (`last` among them) whose value changed since is evaluated again, and one taken
// over leaves its assignments behind.
TEST(ScriptImport, AFileIsEvaluatedAgainWhenWhatItReadsChanged) {
  fs::path dir = ScratchDir("script-import-again");
  ScopedWorkingDir here(dir);
  // This script works on `last`, which it does not set first, so every import drops one more
  // frame: 10 becomes 9, then 8.
  Write(dir / "trim.avs", "Trim(1, 0)\n");
  // Here `last` is read only by the inner script, but the outer one depends on it just the same.
  // Two imports of it and one of trim.avs leave 7 of 10 frames.
  Write(dir / "outer.avs", "Import(\"trim.avs\")\n");
  // Each import reads the value the one before it left, so three imports must count from 0 to 3.
  Write(dir / "count.avs", "n = n + 1\n");
  // The script sets k before reading it, so a changed k outside does not alter its result. Its
  // assignment must still take effect on the second import, turning k from 1 back into 5.
  Write(dir / "five.avs", "k = 5\nBlankClip(length=k)\n");
  // The clip b has 3 + 3 = 6 frames. The second import must also set a back to 3 frames, so that
  // adding it gives 9; with the one-frame a it would be 7.
  Write(dir / "local.avs", "a = BlankClip(length=3)\nb = a + a\nb\n");
  struct Case {
    const char* script;
    int frames;
  };
  const Case cases[] = {
      {"BlankClip(length=10)\nImport(\"trim.avs\")\nImport(\"trim.avs\")\n", 8},
      {"BlankClip(length=10)\nImport(\"outer.avs\")\nImport(\"outer.avs\")\nImport(\"trim.avs\")\n", 7},
      {"n = 0\nImport(\"count.avs\")\nImport(\"count.avs\")\nImport(\"count.avs\")\nBlankClip(length=n)\n", 3},
      {"Import(\"five.avs\")\nk = 1\nImport(\"five.avs\")\nBlankClip(length=k)\n", 5},
      {"Import(\"local.avs\")\na = BlankClip(length=1)\nImport(\"local.avs\") + a\n", 9},
  };
  for (const Case& c : cases) {
    Write(dir / "main.avs", c.script);
    ScriptEngine engine;
    std::string error;
    ClipPtr clip = engine.EvaluateFile("main.avs", &error);
    ASSERT_TRUE(clip) << c.script << error;
    EXPECT_EQ(clip->Info().frameCount, c.frames) << c.script;
  }
}

// Imports that must be evaluated again each time still end: after a fixed count of
// evaluations the run stops with the file and line of the import.
TEST(ScriptImport, EvaluationsOfOneRunAreBounded) {
  fs::path dir = ScratchDir("script-import-bounded");
  ScopedWorkingDir here(dir);
  // Four levels of ten imports each would evaluate grow4.avs 10 * 10 * 10 * 10 = 10000 times, well
  // past the limit.
  for (int i = 0; i < 4; ++i) {
    std::string text;
    for (int k = 0; k < 10; ++k) text += "Import(\"grow" + std::to_string(i + 1) + ".avs\")\n";
    Write(dir / ("grow" + std::to_string(i) + ".avs"), text);
  }
  // It changes the very variable it reads, so no earlier evaluation fits and each import has to
  // run it again.
  Write(dir / "grow4.avs", "n = n + 1\n");
  Write(dir / "main.avs", "n = 0\nImport(\"grow0.avs\")\nBlankClip(length=n)\n");
  ScriptEngine engine;
  std::string error;
  EXPECT_EQ(engine.EvaluateFile("main.avs", &error), nullptr);
  // The message is compared only up to the word "line", so the test does not fix at which of the
  // ten imports the limit is reached.
  EXPECT_EQ(error.rfind("Import: more than 1000 script files evaluated in one run, at 'grow4.avs' (grow3.avs, line ", 0), 0u)
      << error;

  // A chain taken over deeper down than it was first evaluated still meets the depth limit.
  auto import = [](const std::string& name) { return "Import(\"" + name + ".avs\")\n"; };
  // This makes two chains of ten files: s0 to s9 ends in a clip, and t0 to t9 ends by importing
  // s0.
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i), next = std::to_string(i + 1);
    Write(dir / ("s" + n + ".avs"), i == 9 ? std::string("BlankClip()\n") : import("s" + next));
    Write(dir / ("t" + n + ".avs"), import(i == 9 ? std::string("s0") : "t" + next));
  }
  // The first import evaluates s0 to s9 within the limit, at levels 2 to 11. Through the second,
  // t0 to t9 take levels 2 to 11, so s0 is now at level 12 and s4 at 16. The import of s5 is
  // refused, although its result is already known.
  Write(dir / "deep.avs", "Import(\"s0.avs\")\nImport(\"t0.avs\")\n");
  ScriptEngine deeper;
  EXPECT_EQ(deeper.EvaluateFile("deep.avs", &error), nullptr);
  EXPECT_EQ(error, "Import: scripts import each other more than 16 levels deep at 's5.avs' (s4.avs, line 1, column 1)");
}

}  // namespace
