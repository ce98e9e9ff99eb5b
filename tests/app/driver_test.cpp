// End-to-end checks of the program driver through the built executable.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TestPaths.h"

namespace {

// Runs the built program through the shell in a scratch folder and returns its status with
// standard output and standard error merged into one text, from which the test checks how a run
// without classifiers ends.
struct RunResult {
  int status;
  std::string output;
};

RunResult RunVantrel(const std::filesystem::path& dir, const std::string& args = "") {
  std::string command = "cd '" + dir.string() + "' && '" + (BinaryDir() / "app" / "vantrel").string() +
                        "' " + args + " > out.txt 2>&1";
  int status = RunCommand(command);
  return {status, ReadFileText(dir / "out.txt")};
}

TEST(Driver, WithoutClassifierFilesPrintsBannerAndFails) {
  auto dir = ScratchDir("driver-no-clf");
  RunResult r = RunVantrel(dir, "rec.ts");
  // Only the beginning is compared; further messages may follow it.
  EXPECT_EQ(r.output.rfind("Vantrel 0.2 alpha\n\ncan't read logo.clf\n", 0), 0u) << r.output;
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "result.txt"));
}

}  // namespace
