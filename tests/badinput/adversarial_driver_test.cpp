// Hostile arrangements of the files around a run of the program: outputs named like its
// inputs, links, folders and pipes where files belong, paths of megabytes, results that
// cannot be written, and two runs at once in one folder.
//
// Every case checks the exit status, that no input changed, that nothing half-written or
// temporary is left, and time and memory bounds set from a clean run of the same recording.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/BoundedRun.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

const char* kClassifier = "1\n1.0 1\n1 0.5 1\n";
const char* kWritten = "result script has been written\n";

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Two small recordings of different lengths, made once per test run.
struct Recordings {
  fs::path two;    // 2 s, 50 frames
  fs::path three;  // 3 s, 75 frames
};

const Recordings& Media() {
  static const Recordings media = [] {
    const fs::path dir = BinaryDir() / "test-media" / "adversarial-driver";
    fs::create_directories(dir);
    Recordings r{dir / "two.ts", dir / "three.ts"};
    for (const auto& [path, seconds] : {std::pair{r.two, 2}, std::pair{r.three, 3}}) {
      if (fs::exists(path)) continue;
      const std::string d = ":rate=25:duration=" + std::to_string(seconds);
      // Made under another name and renamed: the test programs run side by side.
      const fs::path part = path.string() + ".part" + std::to_string(getpid()) + ".ts";
      const std::string command =
          "ffmpeg -v error -nostdin -y -f lavfi -i \"testsrc2=size=160x120" + d + "\" -f lavfi -i \"smptebars=size=160x120" +
          d + "\" -filter_complex \"[0:v][1:v]blend=all_expr='if(lt(mod(T,1),0.5),A,B)'[v]\" -map \"[v]\" "
          "-c:v libx264 -preset ultrafast -g 25 -f mpegts '" + part.string() + "'";
      EXPECT_EQ(RunCommand(command), 0) << command;
      fs::rename(part, path);
    }
    return r;
  }();
  return media;
}

// A fresh folder with the classifiers and the 2 s recording as rec.ts.
fs::path CaseDir(const std::string& name) {
  const fs::path dir = ScratchDir("adversarial-driver/" + name);
  WriteText(dir / "logo.clf", kClassifier);
  WriteText(dir / "nologo.clf", kClassifier);
  fs::copy_file(Media().two, dir / "rec.ts");
  return dir;
}

// `prefix` runs the program through another one (unshare, for a folder made read-only).
BoundedRunResult RunVantrel(const fs::path& dir, const std::vector<std::string>& args,
                            const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.push_back((BinaryDir() / "app" / "vantrel").string());
  argv.insert(argv.end(), args.begin(), args.end());
  BoundedRunOptions options(argv, dir);
  options.timeLimitSeconds = 300;
  return RunBounded(options);
}

// What a run on a recording in a folder of its own costs and writes. The folder is the
// test's own: ctest runs the tests of this file side by side.
struct CleanRun {
  BoundedRunResult run;
  fs::path dir;
  std::string File(const char* name) const { return ReadFileText(dir / name); }
};

CleanRun RunClean(const fs::path& recording = Media().two) {
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(test.begin(), test.end(), '/', '-');
  CleanRun clean;
  clean.dir = CaseDir("clean-" + test + "-" + recording.stem().string());
  fs::copy_file(recording, clean.dir / "rec.ts", fs::copy_options::overwrite_existing);
  WriteText(clean.dir / "vantrel.ini", "writeFrameList=1\n");
  clean.run = RunVantrel(clean.dir, {"rec.ts"});
  EXPECT_EQ(clean.run.status, 0) << clean.run.out << clean.run.err;
  return clean;
}

// The checks every run gets: no crash, within the bounds, inputs unchanged, nothing left over.
void ExpectCleanEnd(const BoundedRunResult& r, const Bounds& bounds, const FolderSnapshot& before,
                    const FolderSnapshot& after, const std::vector<std::string>& inputs) {
  EXPECT_EQ(r.Crash(), "") << r.err;
  EXPECT_EQ(bounds.Check(r), "");
  EXPECT_EQ(before.Changed(after, inputs), std::vector<std::string>{});
  EXPECT_EQ(before.LeftoverTemporaries(after), std::vector<std::string>{});
  // A run says its results were written exactly when it ends well.
  EXPECT_EQ(r.out.find(kWritten) != std::string::npos, r.status == 0) << r.out;
}

struct FileCase {
  const char* name;
  // Arranges the folder (which holds rec.ts and the classifiers) and returns the arguments.
  std::function<std::vector<std::string>(const fs::path& dir)> arrange;
  int status;
  std::vector<std::string> inputs;  // files that must keep their content, kind and link target
  const char* message;              // part of what the run prints
  std::vector<std::string> absent = {};  // files that must not exist afterwards
  std::function<void(const fs::path& dir)> verify = nullptr;  // further checks of the folder
};

std::string Fifo(const fs::path& path) {
  fs::remove(path);
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  return path.filename().string();
}

const FileCase kFileCases[] = {
    {"RecordingNamedResultTxt",
     [](const fs::path& d) {
       fs::rename(d / "rec.ts", d / "result.txt");
       return std::vector<std::string>{"result.txt"};
     },
     4, {"result.txt"}, "would replace the input \"result.txt\"", {"source.avs", "Result.avs"}},
    {"ScriptInputNamedResultAvs",
     [](const fs::path& d) {
       WriteText(d / "Result.avs", "DirectShowSource(\"rec.ts\")\n");
       return std::vector<std::string>{"Result.avs"};
     },
     4, {"Result.avs", "rec.ts"}, "would replace the input \"Result.avs\"", {"result.txt"}},
    {"ScriptImportsResultAvs",
     [](const fs::path& d) {
       WriteText(d / "Result.avs", "DirectShowSource(\"rec.ts\")\n");
       WriteText(d / "in.avs", "Import(\"Result.avs\")\n");
       return std::vector<std::string>{"in.avs"};
     },
     4, {"in.avs", "Result.avs", "rec.ts"}, "would replace the input \"Result.avs\"", {"result.txt"}},
    {"HardLinkOfTheRecordingAsResultTxt",
     [](const fs::path& d) {
       fs::create_hard_link(d / "rec.ts", d / "result.txt");
       return std::vector<std::string>{"rec.ts"};
     },
     4, {"rec.ts", "result.txt"}, "would replace the input", {"source.avs"}},
    {"SourceAvsIsAHardLinkOfTheRecording",
     [](const fs::path& d) {
       fs::create_hard_link(d / "rec.ts", d / "source.avs");
       return std::vector<std::string>{"rec.ts"};
     },
     4, {"rec.ts", "source.avs"}, "would replace the input \"rec.ts\"", {"result.txt"}},
    {"SourceAvsLinksToAnotherRecording",
     [](const fs::path& d) {
       fs::copy_file(Media().three, d / "other.ts");
       fs::create_symlink("other.ts", d / "source.avs");
       return std::vector<std::string>{"rec.ts"};
     },
     0, {"rec.ts", "other.ts"}, kWritten, {},
     [](const fs::path& d) {
       EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "source.avs")));
       EXPECT_EQ(ReadFileText(d / "source.avs"), "DirectShowSource(\"rec.ts\")\n");
     }},
    {"FolderNamedResultTxt",
     [](const fs::path& d) {
       fs::create_directory(d / "result.txt");
       return std::vector<std::string>{"rec.ts"};
     },
     3, {"rec.ts", "result.txt"}, "result.txt\": Is a directory"},
    // The script's name cannot be quoted in Result.avs; the earlier run's Result.avs goes.
    {"UnquotableScriptNameRemovesTheOldResultAvs",
     [](const fs::path& d) {
       WriteText(d / "a\"\"\"b.avs", "DirectShowSource(\"rec.ts\")\n");
       WriteText(d / "Result.avs", "Import(\"earlier.avs\")\n");
       return std::vector<std::string>{"a\"\"\"b.avs"};
     },
     3, {"a\"\"\"b.avs", "rec.ts"}, "of an earlier run", {"Result.avs"}},
    {"PipeNamedLogoClf", [](const fs::path& d) { Fifo(d / "logo.clf"); return std::vector<std::string>{"rec.ts"}; },
     2, {"rec.ts"}, "logo.clf: cannot open: it is not a plain file", {"result.txt", "source.avs"}},
    {"PipeNamedNologoClf",
     [](const fs::path& d) {
       Fifo(d / "nologo.clf");
       return std::vector<std::string>{"rec.ts"};
     },
     2, {"rec.ts"}, "nologo.clf: cannot open: it is not a plain file", {"result.txt", "source.avs"}},
    {"PipeNamedVantrelIni",
     [](const fs::path& d) {
       Fifo(d / "vantrel.ini");
       return std::vector<std::string>{"rec.ts"};
     },
     0, {"rec.ts"}, "vantrel.ini is not read (it is not a plain file)"},
    {"EndlessDeviceAsVantrelIni",
     [](const fs::path& d) {
       fs::create_symlink("/dev/zero", d / "vantrel.ini");
       return std::vector<std::string>{"rec.ts"};
     },
     0, {"rec.ts", "vantrel.ini"}, "vantrel.ini is not read (it is not a plain file)"},
    {"FolderNamedVantrelIni",
     [](const fs::path& d) {
       fs::create_directory(d / "vantrel.ini");
       return std::vector<std::string>{"rec.ts"};
     },
     0, {"rec.ts"}, "vantrel.ini is not read (it is a folder)"},
    {"PathOfHundredKilobytes",
     [](const fs::path&) { return std::vector<std::string>{std::string(100000, 'x') + ".ts"}; },
     1, {"rec.ts"}, "more than the 4095 a path may have", {"source.avs"}},
    {"ScriptImportsAPathOfSixMegabytes",
     [](const fs::path& d) {
       WriteText(d / "long.avs", "Import(\"" + std::string(6 << 20, 'x') + ".avs\")\n");
       return std::vector<std::string>{"long.avs"};
     },
     1, {"long.avs", "rec.ts"}, "...", {"result.txt"}},
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class AdversarialDriverFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(AdversarialDriverFiles, EndsWithItsStatusAndSparesTheInputs) {
  const FileCase& c = GetParam();
  const CleanRun clean = RunClean();
  const Bounds bounds = Bounds::FromClean(clean.run);
  const fs::path dir = CaseDir(c.name);
  const std::vector<std::string> args = c.arrange(dir);
  const FolderSnapshot before = FolderSnapshot::Take(dir);
  const BoundedRunResult r = RunVantrel(dir, args);
  const FolderSnapshot after = FolderSnapshot::Take(dir);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  ExpectCleanEnd(r, bounds, before, after, c.inputs);
  EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
  for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
  // No message repeats a path of any length.
  EXPECT_LT(r.out.size() + r.err.size(), 8192u);
  if (r.status == 0) {
    EXPECT_EQ(ReadFileText(dir / "result.txt"), clean.File("result.txt"));
  }
  if (c.verify) c.verify(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, AdversarialDriverFiles, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// Results that cannot replace an earlier run's: the run fails with 3, and the earlier
// result.txt is either gone or named as stale, never left as if it were this run's.
TEST(AdversarialDriverStale, ImmutableEarlierResult) {
  const CleanRun clean = RunClean();
  const fs::path dir = CaseDir("immutable-result");
  WriteText(dir / "result.txt", "100 - 900\n");  // an earlier run's breaks
  if (RunCommand("chattr +i '" + (dir / "result.txt").string() + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "chattr +i is not available here (it needs root and a file system that has it)";
  const FolderSnapshot before = FolderSnapshot::Take(dir);
  const BoundedRunResult r = RunVantrel(dir, {"rec.ts"});
  const FolderSnapshot after = FolderSnapshot::Take(dir);
  RunCommand("chattr -i '" + (dir / "result.txt").string() + "'");
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  ExpectCleanEnd(r, Bounds::FromClean(clean.run), before, after, {"rec.ts", "result.txt"});
  EXPECT_NE(r.err.find("result.txt\" is left from an earlier run and is not this run's result"), std::string::npos)
      << r.err;
}

// A read-only folder: for a non-root user its permission bits; root writes through those, so
// for root the run gets a mount namespace of its own in which the folder is a read-only bind
// mount (skipped where namespaces are not allowed).
TEST(AdversarialDriverStale, ReadOnlyFolder) {
  const CleanRun clean = RunClean();
  const fs::path dir = CaseDir("read-only-folder");
  WriteText(dir / "rec.avs", "DirectShowSource(\"rec.ts\")\n");  // a script input needs no source.avs
  WriteText(dir / "result.txt", "100 - 900\n");
  WriteText(dir / "source.avs", "DirectShowSource(\"rec.ts\")\n");
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    const char* readOnly = "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" && cd \"$1\"";
    if (RunCommand("unshare -m sh -c '" + std::string(readOnly) + "' sh '" + dir.string() + "' 2>/dev/null") != 0)
      GTEST_SKIP() << "root writes into a folder without write permission, and no mount namespace is allowed here";
    prefix = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", std::string(readOnly) + " && shift && exec \"$@\"", "sh",
              dir.string()};
  } else {
    fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  const FolderSnapshot before = FolderSnapshot::Take(dir);
  const BoundedRunResult script = RunVantrel(dir, {"rec.avs"}, prefix);
  const BoundedRunResult recording = RunVantrel(dir, {"rec.ts"}, prefix);  // needs a new source.avs
  const FolderSnapshot after = FolderSnapshot::Take(dir);
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(script.status, 3) << script.out << script.err;
  EXPECT_NE(script.err.find("result.txt\" is left from an earlier run and is not this run's result"),
            std::string::npos)
      << script.err;
  EXPECT_EQ(recording.status, 1) << recording.out << recording.err;
  EXPECT_NE(recording.err.find("source.avs\": "), std::string::npos) << recording.err;
  for (const BoundedRunResult* r : {&script, &recording})
    ExpectCleanEnd(*r, Bounds::FromClean(clean.run), before, after,
                   {"rec.ts", "rec.avs", "result.txt", "source.avs"});
}

// Two runs started together in one folder, on the same recording or on two. Each must
// analyse its own recording: its frame list (named after the recording) is the one a run
// alone writes. The results named by folder are those of the run that finished last, and
// source.avs names that run's recording.
struct ConcurrentCase {
  const char* name;
  bool twoRecordings;
};

void PrintTo(const ConcurrentCase& c, std::ostream* out) { *out << c.name; }

class AdversarialDriverConcurrent : public ::testing::TestWithParam<ConcurrentCase> {};

TEST_P(AdversarialDriverConcurrent, EachRunAnalysesItsOwnRecording) {
  const bool two = GetParam().twoRecordings;
  const CleanRun alone = RunClean(Media().two);
  const CleanRun other = RunClean(Media().three);
  const Bounds bounds = Bounds::FromClean(alone.run, 3.0);  // the second run may wait for the first
  const std::vector<std::string> inputs = {"rec.ts", two ? "other.ts" : "rec.ts"};
  // The race is a matter of timing: a few trials, each of two short runs.
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const fs::path dir = CaseDir(std::string(GetParam().name) + "-" + std::to_string(trial));
    fs::copy_file(Media().three, dir / "other.ts");
    WriteText(dir / "vantrel.ini", "writeFrameList=1\n");
    const FolderSnapshot before = FolderSnapshot::Take(dir);
    BoundedRunResult runs[2];
    std::thread second([&] { runs[1] = RunVantrel(dir, {inputs[1]}); });
    runs[0] = RunVantrel(dir, {inputs[0]});
    second.join();
    const FolderSnapshot after = FolderSnapshot::Take(dir);
    for (const BoundedRunResult& r : runs) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      ExpectCleanEnd(r, bounds, before, after, {"rec.ts", "other.ts", "vantrel.ini", "logo.clf", "nologo.clf"});
    }
    EXPECT_EQ(ReadFileText(dir / "rec.txt"), alone.File("rec.txt"));
    if (two) {
      EXPECT_EQ(ReadFileText(dir / "other.txt"), other.File("rec.txt"));
    }
    const std::string source = ReadFileText(dir / "source.avs");
    const CleanRun& last = source == "DirectShowSource(\"other.ts\")\n" ? other : alone;
    if (&last == &alone) {
      EXPECT_EQ(source, "DirectShowSource(\"rec.ts\")\n");
    }
    EXPECT_EQ(ReadFileText(dir / "result.txt"), last.File("result.txt"));
    EXPECT_EQ(ReadFileText(dir / "Result.avs"), last.File("Result.avs"));
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, AdversarialDriverConcurrent,
                         ::testing::Values(ConcurrentCase{"SameRecording", false}, ConcurrentCase{"TwoRecordings", true}),
                         [](const ::testing::TestParamInfo<ConcurrentCase>& info) { return std::string(info.param.name); });

}  // namespace
