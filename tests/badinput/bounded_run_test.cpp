// The harness of the adversarial cases: a runaway is stopped, and a change to an input or a
// leftover temporary is seen.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/BoundedRun.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

// The shell leaves one sleep in the background and waits for another, so the half-second limit has
// two processes to end. A wall time under 5 seconds shows that neither 30-second sleep was waited
// for.
TEST(AdversarialHarness, StopsARunawayAndItsChildren) {
  const fs::path dir = ScratchDir("bounded-runaway");
  BoundedRunOptions options({"/bin/sh", "-c", "sleep 30 & sleep 30"}, dir);
  options.timeLimitSeconds = 0.5;
  const BoundedRunResult r = RunBounded(options);
  EXPECT_TRUE(r.timedOut);
  EXPECT_LT(r.wallSeconds, 5.0);
  // The run ends inside these limits, so a non-empty answer has to come from the timeout, which
  // Crash() must not count as a crash.
  const Bounds generous{10, 1 << 20};
  EXPECT_NE(generous.Check(r), "");
  EXPECT_EQ(r.Crash(), "");
}

TEST(AdversarialHarness, SeesChangedInputsAndLeftovers) {
  const fs::path dir = ScratchDir("bounded-snapshot");
  std::ofstream(dir / "input.ts") << "recording";
  std::ofstream(dir / "other.ts") << "untouched";
  const FolderSnapshot before = FolderSnapshot::Take(dir);
  const BoundedRunResult r = RunBounded(BoundedRunOptions(
      {"/bin/sh", "-c", "echo replaced > input.ts; : > .result.txt.tmp.1; echo done; echo why >&2; exit 3"}, dir));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.err, "why\n");
  const FolderSnapshot after = FolderSnapshot::Take(dir);
  // Both inputs are asked about, but the script rewrites input.ts alone, so one entry is expected.
  EXPECT_EQ(before.Changed(after, {"input.ts", "other.ts"}).size(), 1u);
  EXPECT_EQ(before.LeftoverTemporaries(after), std::vector<std::string>{".result.txt.tmp.1"});
}
