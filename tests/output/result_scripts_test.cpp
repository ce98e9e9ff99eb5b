// The AviSynth result scripts, compared byte for byte with checked-in references.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include <filesystem>

#include "core/RecordingAnalyzer.h"
#include "output/ResultScripts.h"
#include "tests/support/TestPaths.h"

namespace {

// Checks the AviSynth scripts in two stages: first the text returned by the formatting functions,
// then the files that WriteScripts puts into a folder. Both stages use this path and the two
// intervals below, and the reference files hold the text for exactly these values, so changing
// either one means changing the references too. The fixture gives each file test its own folder
// and a filled-in analyzer, which the test adjusts before it calls WriteScripts.
const std::string kScript = "/recordings/show/source.avs";
// Both ends of an interval belong to it: {100, 799} is a break of 700 frames, and the programme
// goes on at frame 800.
const ScriptIntervals kTwoIntervals = {{100, 799}, {2000, 2499}};

// The path starts from the source folder, so the references are found whatever the working folder
// is.
std::filesystem::path Golden(const std::string& name) { return SourceDir() / "tests" / "data" / "golden" / name; }

TEST(ResultScripts, TextsMatchReferences) {
  struct Case {
    const char* folder;
    ScriptIntervals intervals;
  };
  for (const Case& c : {Case{"two-intervals", kTwoIntervals}, Case{"no-intervals", {}}}) {
    SCOPED_TRACE(c.folder);
    const std::string folder = c.folder;
    EXPECT_EQ(ResultScriptText(kScript, c.intervals), ReadFileText(Golden(folder + "/Result.avs")));
    EXPECT_EQ(CommercialScriptText(kScript, c.intervals), ReadFileText(Golden(folder + "/Commercial.avs")));
    EXPECT_EQ(DebugScriptText(kScript, c.intervals), ReadFileText(Golden(folder + "/DebugScript.avs")));
  }
}

TEST(ResultScripts, IntervalAtTheStartOfTheRecording) {
  // Result.avs and DebugScript.avs play the programme from frame 0; a break from frame 0
  // leaves nothing before it, and a break from frame 1 leaves frame 0 alone, as one frame
  // (Trim(0,0) would be the whole clip).
  struct Case {
    int32_t first;
    const char* leading;  // nullptr: no piece before the break
  };
  // In Trim a negative second number is a frame count and 0 means up to the end. A break from
  // frame 2 leaves frames 0 and 1, written Trim(0,1). A break from frame 1 would give Trim(0,0) by
  // the same rule, so it needs the count form Trim(0,-1).
  const Case cases[] = {{0, nullptr}, {1, "Trim(0,-1)\n"}, {2, "Trim(0,1)\n"}, {100, "Trim(0,99)\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string result = ResultScriptText(kScript, {{c.first, 999}});
    // This line ends the fixed header, so whatever follows it is the first piece that gets played.
    const size_t blank = result.find("BlankClip(zelo_source, 0)\n");
    ASSERT_NE(blank, std::string::npos) << result;
    const std::string after = result.substr(blank + std::string("BlankClip(zelo_source, 0)\n").size());
    // With nothing before the break, the first piece must be the one after it: the break ends at
    // 999, so it starts at 1000 and runs to the end.
    const std::string next = c.leading ? std::string("zelo_result = zelo_result + zelo_source.") + c.leading
                                       : std::string("zelo_result = zelo_result + zelo_source.Trim(1000,0)\n");
    EXPECT_EQ(after.substr(0, next.size()), next) << result;
    EXPECT_EQ(result.find("Trim(0,0)"), std::string::npos) << result;
  }
  const std::string debugAtZero = DebugScriptText(kScript, {{0, 999}});
  // The first and the last match being the same means the label does not occur twice, so no empty
  // programme piece precedes the break. The check for Trim(1000,0) below makes sure that it does
  // occur.
  EXPECT_EQ(debugAtZero.find("\"Programme\")\n", 0), debugAtZero.rfind("\"Programme\")\n")) << debugAtZero;
  EXPECT_NE(debugAtZero.find("Subtitle(zelo_source.Trim(0,999), \"Commercial\")\n"), std::string::npos);
  EXPECT_NE(debugAtZero.find("Subtitle(zelo_source.Trim(1000,0), \"Programme\")\n"), std::string::npos);
  const std::string debugAtOne = DebugScriptText(kScript, {{1, 999}});
  EXPECT_NE(debugAtOne.find("Subtitle(zelo_source.Trim(0,-1), \"Programme\")\n"), std::string::npos) << debugAtOne;
  EXPECT_EQ(debugAtOne.find("Trim(0,0)"), std::string::npos) << debugAtOne;
}

// A path is put in plain quotes, or in triple quotes if it contains a quote itself. It cannot be
// written at all if it holds three quotes in a row, ends in a quote or contains a line break,
// since each of these would end or break the literal early.
TEST(ResultScripts, PathsAreQuotedSoTheyCannotBecomeCode) {
  struct Case {
    std::string path;
    std::string literal;  // empty: cannot be quoted
  };
  const Case cases[] = {
      {"/rec/show.avs", "\"/rec/show.avs\""},
      {"", "\"\""},
      {"/rec/a\") + Eval(\"x.avs", "\"\"\"/rec/a\") + Eval(\"x.avs\"\"\""},
      {"/rec/a\"\"\"b.avs", ""},
      {"/rec/end\"", ""},
      {"/rec/line\nbreak.avs", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AvsStringLiteral(c.path), c.literal);
    // An empty script text is the sign that the path could not be quoted. The empty path is not
    // such a case, because its literal is a pair of quotes.
    EXPECT_EQ(ResultScriptText(c.path, {}).empty(), c.literal.empty());
  }
}

// Sets up an analyzer with two intervals whose output goes to a folder named after the running
// test, so the tests do not see each other's files.
struct ScriptsFixture : ::testing::Test {
  void SetUp() override {
    dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    analyzer.scriptPath = kScript;
    analyzer.inputDirectory = dir.string() + "/";
    analyzer.commercialIntervals = kTwoIntervals;
  }
  std::filesystem::path dir;
  RecordingAnalyzer analyzer;
};

// Scripts that are switched off do not count as failures, so the result is true although only one
// file appears.
TEST_F(ScriptsFixture, DefaultSettingsWriteOnlyResult) {
  EXPECT_TRUE(WriteScripts(analyzer));
  EXPECT_EQ(ReadFileText(dir / "Result.avs"), ReadFileText(Golden("two-intervals/Result.avs")));
  EXPECT_FALSE(std::filesystem::exists(dir / "Commercial.avs"));
  EXPECT_FALSE(std::filesystem::exists(dir / "DebugScript.avs"));
}

TEST_F(ScriptsFixture, EverySelectedScriptReplacesTheOldFile) {
  analyzer.settings.writeDebugScript = true;
  analyzer.settings.extractCommercial = true;
  for (const char* name : {"Result.avs", "Commercial.avs", "DebugScript.avs"}) {
    // The old text is there to show up if a script were appended or written over it without
    // cutting off the rest. It is closed before WriteScripts runs, so it is really on disk by
    // then.
    std::FILE* old = std::fopen((dir / name).c_str(), "w");
    std::fputs("an older and much longer script that must not survive in any part\n", old);
    std::fclose(old);
  }
  EXPECT_TRUE(WriteScripts(analyzer));
  for (const char* name : {"Result.avs", "Commercial.avs", "DebugScript.avs"})
    EXPECT_EQ(ReadFileText(dir / name), ReadFileText(Golden(std::string("two-intervals/") + name))) << name;
  // Nothing but the three scripts is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 3);
}

TEST_F(ScriptsFixture, UnwritableScriptIsReportedAndTheOthersAreWritten) {
  analyzer.settings.extractCommercial = true;
  std::filesystem::create_directory(dir / "Commercial.avs");  // a folder where the file should go
  ::testing::internal::CaptureStderr();
  // One failed script makes the whole result false, but the scripts that can be written still are,
  // as the last check shows.
  EXPECT_FALSE(WriteScripts(analyzer));
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Error when writing file \"" + (dir / "Commercial.avs").string() + "\": "), std::string::npos) << out;
  // A single line end means a single message: the script that worked adds none.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(ReadFileText(dir / "Result.avs"), ReadFileText(Golden("two-intervals/Result.avs")));
}

// An earlier run's Result.avs would be taken for this run's, so it goes too.
TEST_F(ScriptsFixture, UnquotablePathWritesNoScriptAndRemovesTheOldOne) {
  // Three quotes in a row cannot be put in any literal, so there is no script text to write.
  analyzer.scriptPath = "/rec/a\"\"\"b.avs";
  std::ofstream(dir / "Result.avs") << "Import(\"earlier.avs\")\n";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteScripts(analyzer));
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Result.avs\": the path"), std::string::npos) << out;
  EXPECT_NE(out.find("removed \"" + (dir / "Result.avs").string() + "\" of an earlier run"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir / "Result.avs"));
}

}  // namespace
