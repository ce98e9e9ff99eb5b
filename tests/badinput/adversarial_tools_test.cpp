// vantrel-cut and vantrel-render on hostile recordings and hostile file names: each case
// ends within bounds set by a clean run of the same size, changes none of its inputs, and
// leaves no temporary or partial file. Recordings that the detector analyses are cut (exit 0);
// an output that would replace something the tool reads is refused with one line.
//
// The damaged recordings are seeded: the seed is printed, and VANTREL_TEST_SEED replays another.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include "tests/support/BoundedRun.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

std::string Tool(const char* name) { return (BinaryDir() / "tools" / name).string(); }

std::vector<char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<char>& data) {
  std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

unsigned Seed() {
  const char* env = std::getenv("VANTREL_TEST_SEED");
  const unsigned seed = env ? unsigned(std::strtoul(env, nullptr, 10)) : 20261227u;
  std::printf("random seed %u (replay with VANTREL_TEST_SEED=%u)\n", seed, seed);
  return seed;
}

// The small recordings the cases are made from, made once per build tree.
struct Media {
  fs::path sd;      // 4 s MPEG-2 and MP2 in MPEG-TS, 320x240
  fs::path hd;      // 3 s H.264 and MP2 in MPEG-TS, 1280x720
  fs::path sdOfHd;  // 2 s MPEG-2 in MPEG-TS, 720x576 (follows the HD one in a codec switch)
};

const Media& Recordings() {
  static const Media media = [] {
    const fs::path dir = BinaryDir() / "test-media" / "adversarial-tools";
    fs::create_directories(dir);
    Media m{dir / "sd.ts", dir / "hd.ts", dir / "sd576.ts"};
    auto make = [](const fs::path& out, const std::string& args) {
      if (fs::exists(out)) return;
      // The test programs run in parallel: each makes its own copy, renamed when whole.
      const fs::path part = out.string() + ".part" + std::to_string(getpid()) + ".ts";
      EXPECT_EQ(RunCommand("ffmpeg -v error -nostdin -y " + args + " -f mpegts '" + part.string() + "'"), 0) << args;
      fs::rename(part, out);
    };
    auto pictures = [](const char* size, int seconds) {
      const std::string d = std::to_string(seconds);
      return std::string("-f lavfi -i testsrc2=size=") + size + ":rate=25:duration=" + d +
             " -f lavfi -i sine=frequency=440:duration=" + d + " ";
    };
    make(m.sd, pictures("320x240", 4) + "-c:v mpeg2video -g 12 -bf 2 -q:v 4 -c:a mp2");
    make(m.hd, pictures("1280x720", 3) + "-c:v libx264 -preset ultrafast -g 25 -bf 2 -c:a mp2");
    make(m.sdOfHd, pictures("720x576", 2) + "-c:v mpeg2video -g 12 -c:a mp2");
    return m;
  }();
  return media;
}

void Concatenate(const fs::path& out, const std::vector<fs::path>& parts) {
  std::vector<char> all;
  for (const fs::path& p : parts) {
    const std::vector<char> d = ReadBytes(p);
    all.insert(all.end(), d.begin(), d.end());
  }
  WriteBytes(out, all);
}

// A copy of `from` with `fraction` of its bytes replaced by random ones.
void Damaged(const fs::path& out, const fs::path& from, double fraction, unsigned seed) {
  std::vector<char> d = ReadBytes(from);
  std::mt19937 random(seed);
  const size_t count = size_t(double(d.size()) * fraction);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = random() % d.size();
    d[at] = char(random() & 0xff);
  }
  WriteBytes(out, d);
}

BoundedRunResult RunTool(const fs::path& dir, std::vector<std::string> argv) {
  BoundedRunOptions options(std::move(argv), dir);
  options.timeLimitSeconds = 300;
  // Index caches go beside the recordings, none to the user's cache folder.
  options.env = {{"XDG_CACHE_HOME", (dir.parent_path() / (dir.filename().string() + "-cache")).string()}};
  return RunBounded(options);
}

// Every file of the case's folder, to compare after the run.
std::vector<std::string> Names(const FolderSnapshot& snapshot) {
  std::vector<std::string> names;
  for (const auto& [name, what] : snapshot.Entries()) names.push_back(name);
  return names;
}

// One run of a case: the tool's arguments after its path, the output it writes, what it must do.
struct Expectation {
  int status;           // 0, or 1 for a refusal
  const char* message;  // part of the one-line refusal ("" when the run succeeds)
};

// Runs the tool in the case's folder and checks what every case must hold.
void CheckRun(const fs::path& dir, const std::vector<std::string>& argv, const std::string& output,
              const Bounds& bounds, const Expectation& expect) {
  const FolderSnapshot before = FolderSnapshot::Take(dir);
  const BoundedRunResult r = RunTool(dir, argv);
  EXPECT_EQ(r.Crash(), "") << r.err;
  EXPECT_EQ(bounds.Check(r), "");
  EXPECT_EQ(r.status, expect.status) << r.out << r.err;
  const FolderSnapshot after = FolderSnapshot::Take(dir);
  EXPECT_EQ(before.LeftoverTemporaries(after), std::vector<std::string>{});
  std::vector<std::string> inputs = Names(before);
  if (expect.status == 0) {
    std::erase(inputs, output);  // the one file it may replace
    std::error_code ec;
    EXPECT_TRUE(fs::is_regular_file(dir / output, ec) && fs::file_size(dir / output, ec) > 0) << output;
    // A whole file: its container reads to the end, with its video stream.
    EXPECT_EQ(RunCommand("ffprobe -v quiet -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
                         "-of csv=p=0 '" + (dir / output).string() + "' | grep -q '^[1-9]'"), 0) << output;
  } else {
    EXPECT_NE(r.err.find(expect.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
  }
  EXPECT_EQ(before.Changed(after, inputs), std::vector<std::string>{});
}

std::vector<std::string> CutArguments(bool exact) {
  std::vector<std::string> argv = {Tool("vantrel-cut"), "rec.ts", "cut.ts"};
  if (exact) argv.insert(argv.begin() + 1, "--exact");
  return argv;
}

// A clean cut, made by `make` in a folder of its own, sets the bounds.
Bounds CleanCutBounds(const std::string& name, const std::function<void(const fs::path&)>& make, bool exact) {
  const fs::path dir = ScratchDir("adv-tools-clean-" + name + "-" + std::to_string(getpid()));
  make(dir / "rec.ts");
  WriteText(dir / "rec.result.txt", "10 - 15\n");
  const BoundedRunResult clean = RunTool(dir, CutArguments(exact));
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  return Bounds::FromClean(clean);
}

// Recordings that the detector analyses, cut at frames 10 - 15: streams that appear or change
// mid-recording, damaged bytes, a codec switch on one stream.
TEST(AdversarialTools, CutsEveryRecordingTheDetectorAnalyses) {
  const Media& m = Recordings();
  const unsigned seed = Seed();
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;    // the hostile recording
    std::function<void(const fs::path&)> clean;   // a clean one of its size
  } cases[] = {
      // A second programme table with new PIDs and service (common in DVB recordings): the
      // demuxer adds streams after the output's were fixed.
      {"pid-change",
       [&](const fs::path& out) {
         const fs::path other = out.parent_path() / "other-pids.ts.part";
         ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -y -i '" + m.sd.string() +
                              "' -c copy -mpegts_service_id 77 -mpegts_pmt_start_pid 0x300 -mpegts_start_pid 0x400 "
                              "-f mpegts '" + other.string() + "'"), 0);
         Concatenate(out, {m.sd, other});
         fs::remove(other);
       },
       [&](const fs::path& out) { Concatenate(out, {m.sd, m.sd}); }},
      {"damaged-0.1%", [&](const fs::path& out) { Damaged(out, m.hd, 0.001, seed); },
       [&](const fs::path& out) { fs::copy_file(m.hd, out); }},
      {"damaged-1%", [&](const fs::path& out) { Damaged(out, m.hd, 0.01, seed + 2); },
       [&](const fs::path& out) { fs::copy_file(m.hd, out); }},
      // HD H.264, then SD MPEG-2 on the same PID.
      {"codec-switch", [&](const fs::path& out) { Concatenate(out, {m.hd, m.sdOfHd}); },
       [&](const fs::path& out) { Concatenate(out, {m.hd, m.hd}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = ScratchDir(std::string("adv-tools-cut-") + c.name + "-" + std::to_string(getpid()));
    c.make(dir / "rec.ts");
    WriteText(dir / "rec.result.txt", "10 - 15\n");
    for (const bool exact : {false, true}) {
      SCOPED_TRACE(exact ? "--exact" : "at key frames");
      CheckRun(dir, CutArguments(exact), "cut.ts", CleanCutBounds(c.name, c.clean, exact), {0, ""});
    }
  }
}

// Outputs that would replace a file the tool reads, or write through a link, are refused
// before anything is written.
TEST(AdversarialTools, OutputsThatWouldReplaceAnInputAreRefused) {
  const Media& m = Recordings();
  const fs::path dir = ScratchDir("adv-tools-refuse-" + std::to_string(getpid()));
  fs::copy_file(m.sd, dir / "show.ts");
  fs::copy_file(m.sd, dir / "other.ts");
  fs::create_hard_link(dir / "show.ts", dir / "hard.ts");
  fs::create_symlink("show.ts", dir / "link.ts");
  fs::create_symlink("other.ts", dir / "link-other.ts");
  fs::create_symlink("other.ts", dir / "Sendung-\xc3\xa4.ts");  // a name in UTF-8 is shown as it is
  ASSERT_EQ(mkfifo((dir / "fifo.ts").c_str(), 0644), 0);
  // The detector's files of a plain call on show.ts: source.avs opens the recording, result.txt
  // follows it, and Result.avs imports source.avs.
  WriteText(dir / "source.avs", "DirectShowSource(\"show.ts\")\n");
  WriteText(dir / "result.txt", "10 - 15\n");
  WriteText(dir / "Result.avs", "Import(\"source.avs\")\nTrim(0, 49)\n");
  WriteText(dir / "ByLink.avs", "DirectShowSource(\"link.ts\")\nTrim(0, 49)\n");
  // A script may import a file of any name.
  WriteText(dir / "inner.ts", "BlankClip(length=20, width=64, height=48, fps=25)\n");
  WriteText(dir / "Outer.avs", "Import(\"inner.ts\")\n");
  WriteText(dir / "self.ts", "BlankClip(length=20, width=64, height=48, fps=25)\n");

  const BoundedRunResult cleanCut = RunTool(dir, {Tool("vantrel-cut"), "show.ts", "clean-cut.ts"});
  ASSERT_EQ(cleanCut.status, 0) << cleanCut.err;
  const BoundedRunResult cleanRender = RunTool(dir, {Tool("vantrel-render"), "Result.avs", "clean-render.ts"});
  ASSERT_EQ(cleanRender.status, 0) << cleanRender.err;
  fs::remove(dir / "clean-cut.ts");
  fs::remove(dir / "clean-render.ts");
  const Bounds cut = Bounds::FromClean(cleanCut), render = Bounds::FromClean(cleanRender);

  const struct {
    const char* name;
    bool render;
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {"render over the recording its script reads", true, {"Result.avs", "show.ts"}, "is read by the script"},
      {"render over a hard link of it", true, {"Result.avs", "hard.ts"}, "is read by the script"},
      {"render over a recording read through a link", true, {"ByLink.avs", "show.ts"}, "is read by the script"},
      {"render over an imported script", true, {"Outer.avs", "inner.ts"}, "is read by the script"},
      {"render over its script", true, {"self.ts", "./self.ts"}, "is the script"},
      {"render through a link to the recording", true, {"Result.avs", "link.ts"}, "is a symbolic link"},
      {"render through a link to another file", true, {"Result.avs", "link-other.ts"}, "is a symbolic link"},
      {"render into a pipe", true, {"Result.avs", "fifo.ts"}, "is not a plain file"},
      {"cut over a hard link of the input", false, {"show.ts", "hard.ts"}, "is the input"},
      {"cut over a link to the input", false, {"show.ts", "link.ts"}, "is a symbolic link"},
      {"cut over an input read through a link", false, {"link.ts", "show.ts"}, "is the input"},
      {"cut through a link to another file", false, {"show.ts", "link-other.ts"}, "is a symbolic link"},
      {"cut through a link of a UTF-8 name", false, {"show.ts", "Sendung-\xc3\xa4.ts"}, "'Sendung-\xc3\xa4.ts' is a symbolic"},
      {"cut over its list of breaks", false, {"show.ts", "result.txt"}, "is the list of breaks"},
      {"cut into a pipe", false, {"show.ts", "fifo.ts"}, "is not a plain file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {Tool(c.render ? "vantrel-render" : "vantrel-cut")};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    CheckRun(dir, argv, c.arguments.back(), c.render ? render : cut, {1, c.message});
  }
}

// A list of breaks full of binary bytes, or one huge line, is refused with a message that
// shows its line escaped and cut short.
TEST(AdversarialTools, BinaryBreakListsGiveAReadableMessage) {
  const fs::path dir = ScratchDir("adv-tools-binary-" + std::to_string(getpid()));
  fs::copy_file(Recordings().sd, dir / "rec.ts");
  const BoundedRunResult clean = RunTool(dir, {Tool("vantrel-cut"), "--result", "/dev/null", "rec.ts", "clean.ts"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  fs::remove(dir / "clean.ts");
  const Bounds bounds = Bounds::FromClean(clean);
  std::string binary = "10 - 20\n";
  for (int i = 0; i < 4096; ++i) binary += char(i * 37 % 256 == '\n' ? 1 : i * 37 % 256);
  WriteText(dir / "binary.txt", binary);
  WriteText(dir / "binary.edl", "\x1b[2J\x01\x02\xff 3\n");
  WriteText(dir / "long.txt", std::string(1 << 20, '7') + " - x\n");
  for (const char* list : {"binary.txt", "long.txt"}) {
    SCOPED_TRACE(list);
    CheckRun(dir, {Tool("vantrel-cut"), "--result", list, "rec.ts", "out.ts"}, "out.ts", bounds,
             {1, "expected 'first - last'"});
  }
  CheckRun(dir, {Tool("vantrel-cut"), "--edl", "binary.edl", "rec.ts", "out.ts"}, "out.ts", bounds,
           {1, "\\x1b[2J\\x01\\x02\\xff 3"});
  const BoundedRunResult r = RunTool(dir, {Tool("vantrel-cut"), "--result", "binary.txt", "rec.ts", "out.ts"});
  EXPECT_LT(r.err.size(), 400u) << r.err;
  for (const char c : r.err) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
}

// Stopped mid-render by SIGTERM or SIGINT, the tool removes its new file: no temporary is
// left, and an older OUTPUT stays as it was.
TEST(AdversarialTools, InterruptedRenderLeavesNothingBehind) {
  const fs::path dir = ScratchDir("adv-tools-interrupt-" + std::to_string(getpid()));
  WriteText(dir / "short.avs", "BlankClip(length=50, width=640, height=480, fps=25)\n");
  WriteText(dir / "long.avs", "BlankClip(length=1000000, width=640, height=480, fps=25)\n");
  WriteText(dir / "out.ts", "an older render");
  const BoundedRunResult clean = RunTool(dir, {Tool("vantrel-render"), "short.avs", "clean.ts"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  fs::remove(dir / "clean.ts");
  constexpr double kRunsFor = 1.5;  // seconds before the signal, well into the render
  const Bounds bounds = Bounds::FromClean(clean, 3.0, kRunsFor + 10.0);
  for (const char* signal : {"TERM", "INT"}) {
    SCOPED_TRACE(signal);
    const FolderSnapshot before = FolderSnapshot::Take(dir);
    // A shell starts the tool in the background, so that it must not ignore SIGINT.
    const std::string script = "trap '' INT; (trap - INT; exec '" + Tool("vantrel-render") +
                               "' long.avs out.ts) & sleep " + std::to_string(kRunsFor) + "; kill -" + signal +
                               " $!; wait $!";
    const BoundedRunResult r = RunTool(dir, {"/bin/sh", "-c", script});
    EXPECT_EQ(bounds.Check(r), "");
    EXPECT_EQ(r.status, 128 + (std::string(signal) == "TERM" ? SIGTERM : SIGINT)) << r.err;
    const FolderSnapshot after = FolderSnapshot::Take(dir);
    EXPECT_EQ(before.LeftoverTemporaries(after), std::vector<std::string>{});
    EXPECT_EQ(before.Changed(after, Names(before)), std::vector<std::string>{});
  }
}

}  // namespace
