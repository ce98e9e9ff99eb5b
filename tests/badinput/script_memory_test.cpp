// A script of a hundred thousand lines analysed with many workers: each worker evaluates the
// script anew, so the run must not hold one evaluation per worker. Held to the memory and time
// of the sequential run of the same script, with the same results.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/BoundedRun.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A folder with a 4-second recording of hard cuts, the classifiers, the long script and the
// settings asking for `threads` workers.
fs::path MakeRunFolder(const std::string& name, int threads) {
  const fs::path dir = ScratchDir(name);
  const std::string command =
      "cd '" + dir.string() +
      "' && ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4"
      " -f lavfi -i smptebars=size=320x240:rate=25:duration=4"
      " -filter_complex \"[0:v][1:v]blend=all_expr='if(lt(mod(T,2),1),A,B)'[v]\" -map \"[v]\""
      " -c:v libx264 -preset ultrafast -g 25 -f mpegts rec.ts";
  EXPECT_EQ(RunCommand(command), 0) << command;
  WriteText(dir / "logo.clf", "1\n1.0 1\n4 0.5 1\n");
  WriteText(dir / "nologo.clf", "0\n");
  WriteText(dir / "vantrel.ini", "threads=" + std::to_string(threads) + "\n");
  std::string script = "DirectShowSource(\"rec.ts\")\n";
  script.reserve(script.size() + 100000 * 10);
  for (int i = 0; i < 100000; ++i) script += "Trim(0,0)\n";
  WriteText(dir / "long.avs", script);
  return dir;
}

BoundedRunResult RunVantrel(const fs::path& dir) {
  BoundedRunOptions options({(BinaryDir() / "app" / "vantrel").string(), "long.avs"}, dir);
  options.memoryLimitKb = 3L * 1024 * 1024;
  return RunBounded(options);
}

TEST(AdversarialScriptMemory, WorkersDoNotMultiplyTheScriptsMemory) {
  const fs::path sequentialDir = MakeRunFolder("script-memory-sequential", 1);
  const BoundedRunResult sequential = RunVantrel(sequentialDir);
  ASSERT_EQ(sequential.Crash(), "");
  ASSERT_EQ(sequential.status, 0) << sequential.err;

  const fs::path parallelDir = MakeRunFolder("script-memory-parallel", 16);
  const FolderSnapshot before = FolderSnapshot::Take(parallelDir);
  const BoundedRunResult parallel = RunVantrel(parallelDir);
  EXPECT_EQ(parallel.Crash(), "");
  EXPECT_FALSE(parallel.memoryExceeded);
  ASSERT_EQ(parallel.status, 0) << parallel.err;
  // Twice the sequential run's memory: the analyzer's own evaluation and at most one worker's
  // beside it. The parallel run evaluates the script three times (the analyzer, then the
  // first worker alone, then the others), each taking most of a sequential run, so its time
  // may be a few of those; on a busy machine their threads wait longer, hence the margin.
  Bounds bounds = Bounds::FromClean(sequential, 2.0);
  bounds.seconds = 8.0 * sequential.wallSeconds + 30.0;
  EXPECT_EQ(bounds.Check(parallel), "");

  const FolderSnapshot after = FolderSnapshot::Take(parallelDir);
  EXPECT_TRUE(before.Changed(after, {"rec.ts", "long.avs", "logo.clf", "nologo.clf", "vantrel.ini"}).empty());
  EXPECT_TRUE(before.LeftoverTemporaries(after).empty());
  EXPECT_EQ(sequential.out, parallel.out);
  EXPECT_EQ(ReadFileText(sequentialDir / "result.txt"), ReadFileText(parallelDir / "result.txt"));
}

}  // namespace
