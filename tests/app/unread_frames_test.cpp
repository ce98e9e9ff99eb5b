// The end-of-run report of frames that could not be decoded: a warning while most frames
// could be read, a refusal when at most one could.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "app/UnreadFrames.h"
#include "platform/StoodInFrames.h"
#include "tests/support/TestPaths.h"

namespace {

// Runs the report with standard error caught.
std::string Report(const std::string& input, bool& readable) {
  const std::string file = (ScratchDir("unread-frames") / "err.txt").string();
  std::fflush(stderr);
  const int saved = dup(fileno(stderr));
  FILE* capture = std::fopen(file.c_str(), "w");
  dup2(fileno(capture), fileno(stderr));
  readable = ReportUnreadFrames(input);
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);
  std::fclose(capture);
  return ReadFileText(file);
}

TEST(UnreadFrames, WarnsWhileFramesCanBeReadAndRefusesWhenNoneCould) {
  struct Case {
    const char* name;
    std::vector<int> frames;  // noted as stood in, of 10, for "" (the input)
    bool readable;
    const char* message;
  };
  const Case cases[] = {
      {"none", {}, true, ""},
      {"one, noted twice", {4, 4}, true,
       "warning: 1 of the 10 frames of \"rec.ts\" could not be decoded (the first is frame 4); each was analysed "
       "as the picture before it\n"},
      {"all but one", {9, 1, 2, 3, 4, 5, 6, 7, 8}, false,
       "cannot read \"rec.ts\": 9 of its 10 frames could not be decoded\n"},
      {"out of range", {-1, 10}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetStoodInFrames();
    for (int frame : c.frames) NoteStoodInFrame("", frame, 10);
    bool readable = false;
    EXPECT_EQ(Report("rec.ts", readable), c.message);
    EXPECT_EQ(readable, c.readable);
  }
  // Frames of a file the script reads are reported under its own name.
  ForgetStoodInFrames();
  NoteStoodInFrame("part2.ts", 7, 100);
  bool readable = false;
  EXPECT_NE(Report("show.avs", readable).find("of \"part2.ts\""), std::string::npos);
  EXPECT_TRUE(readable);
  ForgetStoodInFrames();
}

}  // namespace
