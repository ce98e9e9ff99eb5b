// The script language: syntax, values, calls and the messages of faulty scripts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Script.h"
#include "tests/script/FrameIdClip.h"

namespace {

// Runs short scripts through the engine and checks what comes back: a clip with the expected
// frames, or the exact message of a faulty script. RunScript boils a script down to a frame count
// and an error text, which is enough for the tables of syntax and messages. The long-sum, Trim and
// BlankClip tests call EvaluateText themselves because they look into the clip. A script can use
// src only after SetClip has bound it.
struct Outcome {
  // Stays -1 when no clip comes back, which keeps a failed script apart from an empty clip with 0
  // frames.
  int frames = -1;
  std::string error;
};

// Each call builds its own engine, so variables and the implicit last of one case cannot reach the
// next. t.avs is the name that the expected messages quote.
Outcome RunScript(const std::string& text) {
  ScriptEngine engine;
  engine.SetClip("src", std::make_shared<FrameIdClip>(50));
  Outcome out;
  ClipPtr clip = engine.EvaluateText(text, "t.avs", &out.error);
  if (clip) out.frames = clip->Info().frameCount;
  return out;
}

TEST(ScriptLanguage, ScriptsEvaluateToTheirClip) {
  struct Case {
    const char* what;
    const char* script;
    int frames;
  };
  // Two results need tracing. In the arithmetic case / and % go left to right on ints: 10 / 4 is
  // 2, 2 % 3 is 2, and 2 + 6 - 2 gives 6. In the string case the sum is abc"d, which equals ABC"D
  // because == ignores case, so the length is 7.
  const Case cases[] = {
      {"named argument", "BlankClip(length=10)", 10},
      {"names ignore case", "blankclip(LENGTH=10).TRIM(0, 4)", 5},
      {"comments", "# a comment\nBlankClip(length=3) # trailing\n/* block\ncomment */", 3},
      {"implicit last", "BlankClip(length=10)\nTrim(2,5)", 4},
      {"dot form", "BlankClip(length=10).Trim(2,5)", 4},
      {"dot form without parentheses", "x = src.FrameCount\nBlankClip(length=x)", 50},
      {"last expression wins", "a = BlankClip(length=4)\nb = BlankClip(length=6)\nb", 6},
      {"assignment at the end returns last", "BlankClip(length=4)\nb = BlankClip(length=6)", 4},
      {"continuation at line end", "a = BlankClip(length=2) \\\n  + BlankClip(length=3)\na", 5},
      {"continuation at line start", "a = BlankClip(length=2)\n  \\ + BlankClip(length=3)\na", 5},
      {"line break inside parentheses", "BlankClip(length=2,\n width=64)", 2},
      {"arithmetic", "BlankClip(length = 2 + 3 * 2 - 10 / 4 % 3)", 6},
      {"float arguments take ints and floats", "BlankClip(length=1, fps=25).Subtitle(\"x\", x=2, y=3.5)", 1},
      {"strings and triple quotes", "s = \"ab\" + \"\"\"c\"d\"\"\"\nBlankClip(length = s == \"\"\"ABC\"D\"\"\" ? 7 : 1)", 7},
      {"logic", "BlankClip(length = (1 < 2 && !(2 <= 1) || false) ? 3 : 4)", 3},
      {"return ends the script", "return BlankClip(length=3)\nBlankClip(length=9)", 3},
      {"clips join with + and ++", "src + src ++ src.Trim(0, 9)", 110},
      {"LoadPlugin of a missing file is accepted", "LoadPlugin(\"/nonexistent/ffms2.so\")\nBlankClip(length=2)", 2},
      {"Windows line ends", "BlankClip(length=2) \\\r\n  .Trim(0, 0)\r\nlast\r\n", 2},
      {"__END__ stops the script", "BlankClip(length=2)\n__END__\nthis is not script", 2},
  };
  for (const Case& c : cases) {
    Outcome out = RunScript(c.script);
    EXPECT_EQ(out.frames, c.frames) << c.what << ": " << out.error;
  }
}

TEST(ScriptLanguage, FaultyScriptsNameFunctionFileLineAndColumn) {
  struct Case {
    const char* script;
    const char* error;
  };
  // Columns count from 1 and, for a call, point at the function name rather than the faulty
  // argument. A dot call counts its clip as an argument, so the seven values after src make 8. A
  // missing ')' is reported one past the end: column 19 for 18 characters. The last two messages
  // carry no position because they concern the result of the whole script.
  const Case cases[] = {
      {"BlankClip(length=10)\nTrim(-1, 5)", "Trim: invalid arguments: first frame -1 is negative (t.avs, line 2, column 1)"},
      {"src.Trim(2, 1)", "Trim: invalid arguments: last frame 1 lies before first frame 2 (t.avs, line 1, column 5)"},
      {"src.Trim(2, 5, end=3)", "Trim: invalid arguments: give only one of last_frame, end and length (t.avs, line 1, column 5)"},
      {"Trimm(1,2)", "Script: there is no function named 'Trimm' (t.avs, line 1, column 1)"},
      {"BlankClip(length=\"a\")", "BlankClip: argument 'length' must be int, not string (t.avs, line 1, column 1)"},
      {"BlankClip(leng=3)", "BlankClip: there is no argument named 'leng' (t.avs, line 1, column 1)"},
      {"BlankClip(length=3, length=4)", "BlankClip: argument 'length' is given twice (t.avs, line 1, column 1)"},
      {"src.Trim()", "Trim: argument 'first_frame' is missing (t.avs, line 1, column 5)"},
      {"src.Trim(1, 2, 3, true, 5, 6, 7)", "Trim: too many arguments (8 given, at most 6) (t.avs, line 1, column 5)"},
      {"x = 1\nTrim(1,2)", "Trim: needs a clip, and there is no clip in 'last' (t.avs, line 2, column 1)"},
      {"BlankClip(width=64, height=48) + BlankClip()",
       "Splice: clips differ in size or format (64x48 YV12 and 640x480 YV12) (t.avs, line 1, column 32)"},
      {"BlankClip(width=63)", "BlankClip: invalid arguments: 63x480 YV12 needs an even width and height (t.avs, line 1, column 1)"},
      {"src + 1", "Script: cannot apply '+' to clip and int (t.avs, line 1, column 5)"},
      {"x = 1 / 0", "Script: division by zero (t.avs, line 1, column 7)"},
      {"x = 2147483647 + 1", "Script: integer overflow (t.avs, line 1, column 16)"},
      {"x = \"abc", "Script: unterminated string (t.avs, line 1, column 5)"},
      {"x = \"\"\"abc\"\"", "Script: unterminated string (t.avs, line 1, column 5)"},
      {"BlankClip(length=1))", "Script: unexpected ')' (t.avs, line 1, column 20)"},
      {"BlankClip(length=1", "Script: expected ')' but found the end of the script (t.avs, line 1, column 19)"},
      {"x = @", "Script: unexpected character '@' (t.avs, line 1, column 5)"},
      {"\n\n  y", "Script: there is no variable or function named 'y' (t.avs, line 3, column 3)"},
      {"src.Subtitle(\"x\", size=0)", "Subtitle: the size must lie between 1 and 1000 (t.avs, line 1, column 5)"},
      {"x = 1", "Script: 't.avs' returns no clip"},
      {"1 + 2", "Script: 't.avs' returns int, not a clip"},
  };
  for (const Case& c : cases) {
    Outcome out = RunScript(c.script);
    EXPECT_EQ(out.frames, -1) << c.script;
    EXPECT_EQ(out.error, c.error) << c.script;
  }
}

// Parentheses, unary minus and dot calls each add nesting, so each must run into the limit and
// come back as a message.
TEST(ScriptLanguage, HostileNestingIsRefusedWithoutExhaustingTheStack) {
  const std::string deep = "x = " + std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_NE(RunScript(deep).error.find("nested too deeply"), std::string::npos);
  EXPECT_NE(RunScript("x = " + std::string(100000, '-') + "1").error.find("nested too deeply"), std::string::npos);
  std::string chain = "x = src";
  // Each call takes the result of the one before as its clip, so 300 calls nest 300 deep although
  // the text looks flat.
  for (int i = 0; i < 300; ++i) chain += ".Trim(0, 0)";
  EXPECT_NE(RunScript(chain).error.find("nested too deeply"), std::string::npos);

  // A long sum is a flat chain, not a deep tree, and its join stays flat too.
  std::string sum = "src.Trim(0, -1)";
  // Each term plays one frame, since -1 is a count of 1. i % 50 keeps the start inside src; a
  // start of 50 would give an empty clip and the total would miss 5000.
  for (int i = 1; i < 5000; ++i) sum += " + src.Trim(" + std::to_string(i % 50) + ", -1)";
  ScriptEngine engine;
  engine.SetClip("src", std::make_shared<FrameIdClip>(50));
  std::string error;
  ClipPtr clip = engine.EvaluateText(sum, "t.avs", &error);
  ASSERT_TRUE(clip) << error;
  std::vector<int> played = PlayedFrames(*clip);
  ASSERT_EQ(played.size(), 5000u);
  EXPECT_EQ(played[4999], 4999 % 50);
}

// Trim(first, last): last 0 is the end, negative last a frame count, frames past the end
// are cut off, a start at or past the end gives an empty clip.
TEST(ScriptTrim, PlaysTheFramesOfItsArguments) {
  struct Case {
    const char* call;
    std::vector<int> frames;
  };
  // The named forms lack the special values of the positional last frame: Trim(0, 0) runs to the
  // end, but length=0 is empty and end=3 stops at frame 3. Chained calls count within the clip
  // they receive, so Trim(10, 19).Trim(2, 3) plays 10 + 2 and 10 + 3.
  const Case cases[] = {
      {"Trim(0, -1)", {0}},
      {"Trim(0, 0)", Range(0, 49)},
      {"Trim(10, 0)", Range(10, 49)},
      {"Trim(10, -5)", Range(10, 14)},
      {"Trim(5, 5)", {5}},
      {"Trim(45, 100)", Range(45, 49)},
      {"Trim(49, 0)", {49}},
      {"Trim(50, 0)", {}},
      {"Trim(60, 70)", {}},
      {"Trim(3, end=4)", {3, 4}},
      {"Trim(3, end=3)", {3}},
      {"Trim(3, length=0)", {}},
      {"Trim(3, length=2)", {3, 4}},
      {"Trim(3)", Range(3, 49)},
      {"Trim(10, 19).Trim(2, 3)", {12, 13}},
  };
  for (const Case& c : cases) {
    ScriptEngine engine;
    engine.SetClip("src", std::make_shared<FrameIdClip>(50));
    std::string error;
    ClipPtr clip = engine.EvaluateText(std::string("src.") + c.call, "t.avs", &error);
    ASSERT_TRUE(clip) << c.call << ": " << error;
    EXPECT_EQ(PlayedFrames(*clip), c.frames) << c.call;
  }
}

TEST(ScriptBlankClip, TakesPropertiesFromItsClipAndArguments) {
  ScriptEngine engine;
  engine.SetClip("src", std::make_shared<FrameIdClip>(50, 64, 48));
  std::string error;
  // The clip argument lends its size, while the length of 0 replaces its 50 frames. An empty clip
  // is a valid result, not a failure.
  ClipPtr empty = engine.EvaluateText("BlankClip(src, 0)", "t.avs", &error);
  ASSERT_TRUE(empty) << error;
  EXPECT_EQ(empty->Info().frameCount, 0);
  EXPECT_EQ(empty->Info().width, 64);
  EXPECT_EQ(empty->Info().height, 48);

  // 29.97 must become the exact ratio 30000/1001, and the pixel type is accepted in lower case.
  ClipPtr red = engine.EvaluateText("BlankClip(length=2, width=8, height=4, fps=29.97, color=$FF0000, pixel_type=\"yuy2\")",
                                    "t.avs", &error);
  ASSERT_TRUE(red) << error;
  EXPECT_EQ(red->Info().colorType, 3);
  EXPECT_EQ(red->Info().rateNum, 30000);
  EXPECT_EQ(red->Info().rateDen, 1001);
  std::vector<uint8_t> frame(ClipFrameSize(red->Info()));
  ASSERT_TRUE(red->GetFrame(1, frame.data()));
  // Two YUY2 pixels share one U and one V, so the luma 81 of red appears twice in four bytes.
  EXPECT_EQ(std::vector<int>(frame.begin(), frame.begin() + 4), (std::vector<int>{81, 90, 81, 240}));  // Y U Y V
}

}  // namespace
