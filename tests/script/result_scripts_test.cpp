// The scripts the program writes after a run, played against a 3000-frame recording whose
// frames tell their number.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/Script.h"
#include "tests/script/FrameIdClip.h"
#include "tests/support/TestPaths.h"

namespace {

using Intervals = std::vector<std::pair<int, int>>;

std::string Format(const char* format, int a, int b) {
  char line[256];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

std::string Header(const std::string& scriptPath) {
  return "Import(\"" + scriptPath + "\")\nzelo_source = last\nzelo_result = BlankClip(zelo_source, 0)\n";
}

std::string ResultScript(const std::string& scriptPath, const Intervals& intervals) {
  std::string s = Header(scriptPath);
  const char* piece = "zelo_result = zelo_result + zelo_source.Trim(%d,%d)\n";
  if (intervals.front().first > 1) s += Format(piece, 1, intervals.front().first - 1);
  for (size_t i = 1; i < intervals.size(); ++i) s += Format(piece, intervals[i - 1].second + 1, intervals[i].first - 1);
  return s + Format(piece, intervals.back().second + 1, 0) + "zelo_result\n";
}

std::string CommercialScript(const std::string& scriptPath, const Intervals& intervals) {
  std::string s = Header(scriptPath);
  for (auto [first, last] : intervals) s += Format("zelo_result = zelo_result + zelo_source.Trim(%d,%d)\n", first, last);
  return s + "zelo_result\n";
}

std::string DebugScript(const std::string& scriptPath, const Intervals& intervals) {
  std::string s = Header(scriptPath);
  int p = -1;
  for (auto [first, last] : intervals) {
    if (p != first)
      s += Format("zelo_result = zelo_result + \t\t\t\t\t\t\t\t Subtitle(zelo_source.Trim(%d,%d), \"Programme\")\n",
                  p + 1, first - 1);
    s += Format("zelo_result = zelo_result + \t\t\t\t\t\t\t\t Subtitle(zelo_source.Trim(%d,%d), \"Commercial\")\n", first,
                last);
    p = last;
  }
  s += Format("zelo_result = zelo_result + \t\t\t\t\t\t Subtitle(zelo_source.Trim(%d,%d), \"Programme\")\n", p + 1, 0);
  return s + "zelo_result\n";
}

std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ResultScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ScratchDir(std::string("result-scripts-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::ofstream(dir / "source.avs") << "# the recording\nrecording\n";
  }
  // Plays the script; "source.avs" is named relative, so it is found beside the script.
  std::vector<int> Play(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    ScriptEngine engine;
    engine.SetClip("recording", std::make_shared<FrameIdClip>(3000));
    std::string error;
    ClipPtr clip = engine.EvaluateFile((dir / name).string(), &error);
    EXPECT_TRUE(clip) << error;
    return clip ? PlayedFrames(*clip) : std::vector<int>{};
  }
  std::filesystem::path dir;
};

TEST_F(ResultScriptsTest, PlayTheProgrammeTheCommercialsAndEverything) {
  const Intervals intervals = {{100, 799}, {2000, 2499}};
  // The programme starts at frame 1 in this script, as the program writes it.
  EXPECT_EQ(Play("Result.avs", ResultScript("source.avs", intervals)),
            Concat({Range(1, 99), Range(800, 1999), Range(2500, 2999)}));
  EXPECT_EQ(Play("Commercial.avs", CommercialScript("source.avs", intervals)),
            Concat({Range(100, 799), Range(2000, 2499)}));
  EXPECT_EQ(Play("DebugScript.avs", DebugScript("source.avs", intervals)), Range(0, 2999));
}

TEST_F(ResultScriptsTest, EdgeIntervals) {
  // A commercial up to the last frame leaves an empty closing piece.
  EXPECT_EQ(Play("Result.avs", ResultScript("source.avs", {{100, 799}, {2000, 2999}})),
            Concat({Range(1, 99), Range(800, 1999)}));
  // A commercial from frame 0: the debug script's leading Trim(0,-1) is frame 0 once more.
  EXPECT_EQ(Play("DebugScript.avs", DebugScript("source.avs", {{0, 499}})), Concat({{0}, Range(0, 2999)}));
  EXPECT_EQ(Play("Result.avs", ResultScript("source.avs", {{0, 499}})), Range(500, 2999));
  // Without intervals the result script is the recording itself.
  EXPECT_EQ(Play("Result.avs", "Import(\"source.avs\")\nzelo_source = last\n"), Range(0, 2999));
}

}  // namespace
