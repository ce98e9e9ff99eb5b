// The program called with options, as DVR scripts call it: per-recording outputs, runs side
// by side in one folder, Comskip's spellings, exit statuses and messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/support/TestPaths.h"
#include "tests/tools/ToolRun.h"

namespace fs = std::filesystem;

namespace {

const std::string& Vantrel() {
  static const std::string path = (BinaryDir() / "app" / "vantrel").string();
  return path;
}

// A one-minute SD recording with one break whose place depends on the seed.
void MakeRecording(const fs::path& out, int seed, const char* extra = "--breaks 1 --break-min 20 --break-max 30") {
  ASSERT_EQ(RunCommand("'" + ToolPath("vantrel-synth") + "' --format sd --minutes 1 " + extra + " --seed " +
                       std::to_string(seed) + " --out '" + out.string() + "' > /dev/null 2>&1"),
            0);
}

// A folder with the shipped classifiers, for runs in it.
fs::path Folder(const std::string& name) {
  const fs::path dir = ScratchDir("options-" + name);
  for (const char* clf : {"logo.clf", "nologo.clf"}) fs::copy_file(SourceDir() / "data" / clf, dir / clf);
  return dir;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names = Listing(dir);
  std::erase_if(names, [](const std::string& n) { return n.ends_with(".vtindex") || n.ends_with(".clf"); });
  return names;
}

// Eight runs at once in one folder, on four recordings each present twice under two names:
// every run gets its own recording's breaks, and nothing shared is written or left behind.
TEST(Options, EightRecordingsInOneFolderAtOnce) {
  const fs::path dir = Folder("eight");
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  for (int seed = 1; seed <= 4; ++seed) MakeRecording(dir / ("a" + std::to_string(seed) + ".ts"), seed * 7);
  for (int seed = 1; seed <= 4; ++seed) fs::copy_file(dir / ("a" + std::to_string(seed) + ".ts"), dir / ("b" + std::to_string(seed) + ".ts"));
  // The reference: each recording alone.
  std::vector<std::string> expected;
  for (int seed = 1; seed <= 4; ++seed) {
    const ToolResult r = RunIn(dir, "TMPDIR='" + tmp.string() + "' '" + Vantrel() + "' --edl a" + std::to_string(seed) + ".ts");
    ASSERT_EQ(r.status, 0) << r.err;
    expected.push_back(ReadFileText(dir / ("a" + std::to_string(seed) + ".result.txt")));
    ASSERT_FALSE(expected.back().empty());
  }
  EXPECT_NE(expected[0], expected[1]);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".result.txt") != std::string::npos || name.ends_with(".edl") || name.ends_with(".avs")) fs::remove(entry.path());
  }
  std::string command = "TMPDIR='" + tmp.string() + "'; export TMPDIR; ";
  for (const char* group : {"a", "b"}) {
    for (int seed = 1; seed <= 4; ++seed) {
      const std::string name = group + std::to_string(seed);
      command += "'" + Vantrel() + "' --edl --threads 2 " + name + ".ts > " + name + ".out 2>&1 & ";
    }
  }
  command += "wait";
  ASSERT_EQ(RunIn(dir, command).status, 0);
  for (const char* group : {"a", "b"}) {
    for (int seed = 1; seed <= 4; ++seed) {
      const std::string name = group + std::to_string(seed);
      EXPECT_EQ(ReadFileText(dir / (name + ".result.txt")), expected[size_t(seed - 1)]) << name;
      EXPECT_NE(ReadFileText(dir / (name + ".Result.avs")).find("DirectShowSource(\"" + (dir / (name + ".ts")).string() + "\")"),
                std::string::npos)
          << name;
      EXPECT_TRUE(fs::exists(dir / (name + ".edl"))) << name;
      EXPECT_NE(ReadFileText(dir / (name + ".out")).find("commercial interval:"), std::string::npos) << name;
    }
  }
  // Nothing shared: no source.avs, result.txt or Result.avs, and no private folder left.
  for (const char* shared : {"source.avs", "result.txt", "Result.avs"}) EXPECT_FALSE(fs::exists(dir / shared)) << shared;
  EXPECT_TRUE(fs::is_empty(tmp));
}

// Where the outputs go and what they are called, in Vantrel's and in Comskip's spellings.
TEST(Options, OutputFolderAndNames) {
  const fs::path dir = Folder("out");
  MakeRecording(dir / "show.ts", 5);
  fs::create_directories(dir / "o1");
  fs::create_directories(dir / "o2");
  fs::create_directories(dir / "o3");
  const struct {
    std::string args;
    std::vector<std::string> files;
    fs::path folder;
  } cases[] = {
      {"-o o1 --chapters --frame-list show.ts", {"show.Result.avs", "show.ffmeta", "show.result.txt", "show.txt"}, dir / "o1"},
      {"--output=o2 --output-filename=Late\\ Show --ini=my.ini show.ts", {"Late Show.Result.avs", "Late Show.result.txt"},
       dir / "o2"},
      {"show.ts o3 --timeline o3/t.png --keep-source-script",
       {"show.Result.avs", "show.result.txt", "show.source.avs", "t.png"}, dir / "o3"},
  };
  std::ofstream(dir / "my.ini") << "extractProgramme=1\n";
  for (const auto& c : cases) {
    const ToolResult r = RunIn(dir, "'" + Vantrel() + "' " + c.args);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
    EXPECT_EQ(Names(c.folder), c.files) << c.args;
  }
  // The kept source script is what the published script imports.
  EXPECT_NE(ReadFileText(dir / "o3" / "show.Result.avs").find("Import(\"" + (dir / "o3" / "show.source.avs").string() + "\")"),
            std::string::npos);
  // Debug files take the recording's name in the output folder, not the working folder's.
  fs::create_directories(dir / "o4");
  std::ofstream(dir / "debug.ini") << "debugoutput=1\n";
  const ToolResult debug = RunIn(dir, "'" + Vantrel() + "' --ini debug.ini -o o4 show.ts");
  EXPECT_EQ(debug.status, 0) << debug.err;
  for (const char* file : {"show.shots", "show.blackframes", "show.kmeans", "show.extshots", "show.logoArea.bmp"}) {
    EXPECT_TRUE(fs::exists(dir / "o4" / file)) << file;
  }
  // The recording's folder keeps only what the plain call would not have written anyway.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"debug.ini", "my.ini", "o1", "o2", "o3", "o4", "show.truth", "show.ts"}));
}

// Two recordings of one stem (show.ts and show.mkv) in one folder never share a result:
// their names keep the extension, in an option call into one output folder and in plain
// calls beside them, and vantrel-cut then takes each recording's own.
TEST(Options, RecordingsOfOneStemKeepTheirOwnResults) {
  const fs::path dir = Folder("one-stem");
  MakeRecording(dir / "show.ts", 5);
  MakeRecording(dir / "other.ts", 11);
  ASSERT_EQ(RunIn(dir, "ffmpeg -v error -i other.ts -map 0 -c copy show.mkv").status, 0);
  fs::remove(dir / "other.ts");
  fs::create_directories(dir / "out");
  const ToolResult both = RunIn(dir, "'" + Vantrel() + "' -q --edl -o out show.ts show.mkv");
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"show.mkv.Result.avs", "show.mkv.edl", "show.mkv.result.txt",
                                                          "show.ts.Result.avs", "show.ts.edl", "show.ts.result.txt"}));
  for (const char* recording : {"show.ts", "show.mkv"}) {
    const std::string script = ReadFileText(dir / "out" / (std::string(recording) + ".Result.avs"));
    EXPECT_NE(script.find("DirectShowSource(\"" + (dir / recording).string() + "\")"), std::string::npos) << script;
  }
  EXPECT_NE(ReadFileText(dir / "out" / "show.ts.result.txt"), ReadFileText(dir / "out" / "show.mkv.result.txt"));
  // Plain calls, one after the other, leave each recording's results under its own name.
  for (const char* recording : {"show.ts", "show.mkv"}) {
    const ToolResult r = RunIn(dir, "'" + Vantrel() + "' " + recording);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileText(dir / (std::string(recording) + ".result.txt")),
              ReadFileText(dir / "out" / (std::string(recording) + ".result.txt")));
  }
  EXPECT_FALSE(fs::exists(dir / "show.result.txt"));
  // Recordings of one call that would still share names are refused before any is analysed.
  fs::create_directories(dir / "sub");
  fs::copy_file(dir / "show.mkv", dir / "sub" / "show.ts");
  std::ofstream(dir / "sub" / "show.mkv") << "x";  // so that it is named show.ts too
  const std::vector<std::string> before = Names(dir / "out");
  const ToolResult clash = RunIn(dir, "'" + Vantrel() + "' -q -o out show.ts sub/show.ts");
  EXPECT_EQ(clash.status, 64);
  EXPECT_EQ(clash.err.rfind("vantrel: \"show.ts\" and \"sub/show.ts\" would write the same result files (", 0), 0u)
      << clash.err;
  EXPECT_EQ(Names(dir / "out"), before);
  // result.txt is now show.mkv's; the cut of show.ts takes show.ts's own.
  const ToolResult cut = RunIn(dir, "'" + ToolPath("vantrel-cut") + "' show.ts cut.ts");
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_NE(cut.out.find("breaks from 'show.ts.result.txt'"), std::string::npos) << cut.out;
}

// A run killed before it could remove its private folder (SIGKILL, a job runner's timeout)
// leaves it behind; the next run removes it, and only it: not a live run's, not one just
// made, not another program's.
TEST(Options, NextRunRemovesTheFolderOfAKilledRun) {
  const fs::path dir = Folder("killed");
  MakeRecording(dir / "show.ts", 5);
  const fs::path tmp = dir / "tmp";
  for (const char* name : {"vantrel-Killed", "vantrel-Living", "vantrel-Recent", "vantrel-other"}) {
    fs::create_directories(tmp / name);
    std::ofstream(tmp / name / "source.avs") << "DirectShowSource(\"show.ts\")\n";
  }
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"vantrel-Killed", "vantrel-Living", "vantrel-other"}) fs::last_write_time(tmp / name, hourAgo);
  // A live run holds its folder's lock.
  const int living = open((tmp / "vantrel-Living").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(living, 0);
  ASSERT_EQ(flock(living, LOCK_EX), 0);
  const ToolResult r = RunIn(dir, "TMPDIR='" + tmp.string() + "' '" + Vantrel() + "' -q show.ts");
  close(living);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listing(tmp), (std::vector<std::string>{"vantrel-Living", "vantrel-Recent", "vantrel-other"}));
}

// Messages name the user's files; the exit status tells the cases apart.
TEST(Options, MessagesAndExitStatus) {
  const fs::path dir = Folder("status");
  MakeRecording(dir / "break.ts", 5);
  MakeRecording(dir / "none.ts", 5, "--breaks 0");
  std::ofstream(dir / "notes.ts") << "not a recording\n";
  const struct {
    std::string args;
    int status;
    std::string err;  // the start of standard error
    std::string out;  // a part of standard output
  } cases[] = {
      {"--version", 0, "", "vantrel 0.2 alpha\n"},
      {"--help", 0, "", "usage: vantrel [options] [recording ...]"},
      {"--bogus break.ts", 64, "vantrel: unknown option --bogus (vantrel --help lists the options)\n", ""},
      {"missing.ts", 1, "vantrel: cannot open \"missing.ts\": No such file or directory\n", ""},
      {"--edl missing.ts", 1, "vantrel: cannot open \"missing.ts\": No such file or directory\n", ""},
      // The decoder's reason, naming the recording and not the script written for it.
      {"notes.ts", 1, "vantrel: cannot open \"notes.ts\": Invalid data found when processing input\n", ""},
      {"--edl notes.ts", 1, "vantrel: cannot open \"notes.ts\": Invalid data found when processing input\n", ""},
      {"-o nowhere break.ts", 1, "vantrel: no output folder for \"break.ts\": the output folder does not exist\n", ""},
      {"--exit-found break.ts", 0, "", "commercial interval:"},
      {"--exit-found none.ts", 1, "", "result script has been written"},
      {"--exit-found none.ts break.ts", 1, "", "commercial interval:"},
      {"none.ts", 0, "", "result script has been written"},
      {"--classifiers /nonexistent none.ts", 2, "vantrel: logo.clf and nologo.clf are in none of these folders: /nonexistent/\n", ""},
      {"-q break.ts", 0, "", ""},
      // Refused before the analysis, and the recording is spared.
      {"--timeline break.ts break.ts", 4, "vantrel: will not analyse \"break.ts\": writing \"", ""},
  };
  for (const auto& c : cases) {
    const ToolResult r = RunIn(dir, "'" + Vantrel() + "' " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args;
    if (c.out.empty() && c.args.rfind("-q", 0) == 0) {
      EXPECT_EQ(r.out, "") << c.args;
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << "\n" << r.out;
    }
    // No call so far wrote a source script: the missing input left none behind.
    if (c.args == "--edl missing.ts") {
      EXPECT_FALSE(fs::exists(dir / "source.avs"));
    }
  }
  for (const char* name : {"missing.result.txt", "missing.Result.avs"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
  // The plain call's copy under the recording's name holds its own source line, so the next
  // run's source.avs does not change what it plays.
  EXPECT_NE(ReadFileText(dir / "none.Result.avs").find("DirectShowSource(\"none.ts\")\nzelo_source = last\n"),
            std::string::npos);
  EXPECT_EQ(ReadFileText(dir / "none.result.txt"), ReadFileText(dir / "result.txt"));
}

// A plain call in a folder it cannot write goes on into the working folder. Root writes into
// any folder without write permission, so for root the folder is a read-only bind mount in a
// mount namespace of the run's own.
TEST(Options, PlainCallBesideAReadOnlyRecording) {
  const fs::path dir = Folder("read-only");
  fs::create_directories(dir / "ro");
  MakeRecording(dir / "ro" / "show.ts", 5);
  std::string command = "'" + Vantrel() + "' ro/show.ts";
  if (geteuid() == 0) {
    const std::string readOnly = "mount --bind ro ro && mount -o remount,ro,bind ro ro";
    if (RunIn(dir, "unshare -m sh -c '" + readOnly + "'").status != 0) GTEST_SKIP() << "no mount namespace allowed here";
    command = "unshare -m sh -c '" + readOnly + " && exec \"$0\" ro/show.ts' '" + Vantrel() + "'";
  } else {
    fs::permissions(dir / "ro", fs::perms::owner_write, fs::perm_options::remove);
  }
  // The frame index cannot go beside the recording either: into the test's own cache.
  const ToolResult r = RunIn(dir, "XDG_CACHE_HOME='" + (dir / "cache").string() + "' " + command);
  fs::permissions(dir / "ro", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("vantrel: cannot write beside \"ro/show.ts\"; the results go to the working folder\n", 0), 0u) << r.err;
  EXPECT_FALSE(ReadFileText(dir / "show.result.txt").empty());
  EXPECT_TRUE(fs::exists(dir / "show.Result.avs"));
  EXPECT_EQ(Names(dir / "ro"), (std::vector<std::string>{"show.truth", "show.ts"}));
}

}  // namespace
