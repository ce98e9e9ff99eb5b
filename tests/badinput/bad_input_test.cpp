// The whole program on damaged and hostile input: every run ends in bounded time, either
// analyses the recording (exit 0, complete results) or refuses it (non-zero exit, a one-line
// reason, no results), and never trips a sanitizer when built with them.
//
// The inputs are made at test time from small recordings of the ffmpeg tool. The damaged
// transport stream is seeded: the seed is printed, and VANTREL_TEST_SEED replays another.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "tests/support/TestPaths.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Far above what any of these runs needs, also under the sanitizers.
constexpr int kTimeLimitSeconds = 180;

const char* kValidClassifier = "1\n1.0 1\n1 0.5 1\n";

std::string Quote(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(data, std::streamsize(size));
}
void WriteBytes(const fs::path& path, const std::vector<char>& data) { WriteBytes(path, data.data(), data.size()); }
void WriteText(const fs::path& path, const std::string& text) { WriteBytes(path, text.data(), text.size()); }

uint32_t Get32(const std::vector<char>& d, size_t at) {
  uint32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}
void Put32(std::vector<char>& d, size_t at, uint32_t v) { std::memcpy(d.data() + at, &v, 4); }

// Positions of every occurrence of a four-character code.
std::vector<size_t> FindAll(const std::vector<char>& d, const char* code) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 4 <= d.size(); ++i)
    if (std::memcmp(d.data() + i, code, 4) == 0) at.push_back(i);
  return at;
}

unsigned Seed() {
  const char* env = std::getenv("VANTREL_TEST_SEED");
  unsigned seed = env ? unsigned(std::strtoul(env, nullptr, 10)) : 20261222u;
  std::printf("random seed %u (replay with VANTREL_TEST_SEED=%u)\n", seed, seed);
  return seed;
}

// The valid recordings the bad inputs are made from, made once per test run.
struct Recordings {
  fs::path ts;      // 4 s
  fs::path longTs;  // 14 s
  fs::path avi;     // 2 s, MPEG-4 part 2
};

const Recordings& Media() {
  static const Recordings media = [] {
    fs::path dir = BinaryDir() / "test-media" / "badinput";
    fs::create_directories(dir);
    Recordings r{dir / "rec.ts", dir / "rec14.ts", dir / "rec.avi"};
    const std::string ffmpeg = "ffmpeg -v error -nostdin -y ";
    // Hard cuts every second between two test patterns, so that the recording has shots.
    auto inputs = [](int seconds) {
      const std::string d = ":rate=25:duration=" + std::to_string(seconds);
      return "-f lavfi -i \"testsrc2=size=320x240" + d + "\" -f lavfi -i \"smptebars=size=320x240" + d +
             "\" -f lavfi -i \"sine=frequency=440:duration=" + std::to_string(seconds) + "\" ";
    };
    const std::string cuts = "-filter_complex \"[0:v][1:v]blend=all_expr='if(lt(mod(T,2),1),A,B)'[v]\" -map \"[v]\" ";
    // Made under another name and renamed, so that an interrupted run leaves no half file.
    auto make = [&](const fs::path& out, const std::string& command) {
      if (fs::exists(out)) return;
      // The test programs run in parallel: each makes its own copy under its own name.
      const fs::path part = out.string() + ".part" + std::to_string(getpid()) + out.extension().string();
      EXPECT_EQ(RunCommand(command + Quote(part)), 0) << command;
      fs::rename(part, out);
    };
    auto ts = [&](int seconds) {
      return ffmpeg + inputs(seconds) + cuts + "-map 2:a -c:v libx264 -preset ultrafast -g 25 -c:a mp2 -f mpegts ";
    };
    make(r.ts, ts(4));
    make(r.longTs, ts(14));
    make(r.avi, ffmpeg + inputs(2) + cuts + "-c:v mpeg4 -q:v 5 -g 25 ");
    return r;
  }();
  return media;
}

enum class Expect { Analyses, Refuses, Either };

struct RunResult {
  int status = -1;
  bool timedOut = false;
  std::string output;  // standard output and standard error
};

// Runs the built program in `dir` with one argument under `timeout`.
RunResult RunVantrel(const fs::path& dir, const std::string& argument) {
  const std::string exe = (BinaryDir() / "app" / "vantrel").string();
  const std::string limit = std::to_string(kTimeLimitSeconds);
  std::vector<std::string> args = {"timeout", "--kill-after=10", limit, exe, argument};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Leak checks and a hard stop at the first report, when the program has the sanitizers.
  setenv("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1:allocator_may_return_null=1", 0);
  setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1", 0);

  const fs::path outFile = dir / ".." / (dir.filename().string() + ".out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  RunResult r;
  int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    r.output = std::string("cannot start timeout: ") + std::strerror(spawned);
    return r;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.timedOut = r.status == 124 || r.status == 137;
  r.output = ReadFileText(outFile);
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Case {
  const char* name;
  Expect expect;
  // Makes the input in the case's folder and returns the argument to pass.
  std::function<std::string(const fs::path& dir)> make;
  // Part of the reason printed when the input is refused ("" when any reason will do).
  const char* reason = "";
};

// A recording copied into the case's folder under `name`.
std::string CopyOf(const fs::path& dir, const fs::path& from, const std::string& name) {
  fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing);
  return name;
}

// The first `bytes` bytes of a recording.
std::string Truncated(const fs::path& dir, const fs::path& from, size_t bytes) {
  std::vector<char> d = ReadBytes(from);
  d.resize(std::min(bytes, d.size()));
  WriteBytes(dir / "cut.ts", d);
  return "cut.ts";
}

// An AVI recording changed by `edit`.
std::string EditedAvi(const fs::path& dir, const std::function<void(std::vector<char>&)>& edit) {
  std::vector<char> d = ReadBytes(Media().avi);
  edit(d);
  WriteBytes(dir / "bad.avi", d);
  return "bad.avi";
}

// The same AVI read through the library's own AVI reader.
std::string AviSourceScript(const fs::path& dir, const std::function<void(std::vector<char>&)>& edit) {
  EditedAvi(dir, edit);
  WriteText(dir / "bad.avs", "AVISource(\"bad.avi\")\n");
  return "bad.avs";
}

void ChunkSizesPastEnd(std::vector<char>& d) {
  for (const char* code : {"00dc", "LIST", "movi", "idx1", "ix00"})
    for (size_t at : FindAll(d, code))
      if (at + 8 <= d.size()) Put32(d, at + 4, 0x7ffffff0u);
}
void ManyStreams(std::vector<char>& d) {
  for (size_t at : FindAll(d, "avih")) Put32(d, at + 8 + 24, 100000);  // dwStreams
}
void HugeFrame(std::vector<char>& d) {
  for (size_t at : FindAll(d, "avih")) {
    Put32(d, at + 8 + 32, 100000);  // dwWidth
    Put32(d, at + 8 + 36, 100000);  // dwHeight
  }
  for (size_t at : FindAll(d, "strf")) {
    if (Get32(d, at + 8) != 40) continue;  // the bitmap header of the video stream
    Put32(d, at + 8 + 4, 100000);
    Put32(d, at + 8 + 8, 100000);
  }
}

const Case kCases[] = {
    {"zero-byte-file", Expect::Refuses, [](const fs::path& dir) { WriteText(dir / "empty.ts", ""); return std::string("empty.ts"); }, "vantrel: cannot open \"empty.ts\": "},
    {"text-file-named-ts", Expect::Refuses,
     [](const fs::path& dir) {
       WriteText(dir / "notes.ts", "This is not a recording.\nJust some notes.\n");
       return std::string("notes.ts");
     },
     "vantrel: cannot open \"notes.ts\": "},
    {"directory-as-input", Expect::Refuses,
     [](const fs::path& dir) { fs::create_directory(dir / "recordings.ts"); return std::string("recordings.ts"); },
     "is a directory"},
    {"missing-file", Expect::Refuses, [](const fs::path&) { return std::string("missing.ts"); },
     "No such file"},
    {"ts-cut-inside-a-packet", Expect::Analyses,
     [](const fs::path& dir) { return Truncated(dir, Media().ts, (fs::file_size(Media().ts) / 188 / 2) * 188 + 94); }},
    // A packet boundary in the middle of the file, and so inside some picture's data.
    {"ts-cut-inside-a-frame", Expect::Analyses,
     [](const fs::path& dir) { return Truncated(dir, Media().ts, (fs::file_size(Media().ts) * 3 / 5 / 188) * 188); }},
    {"ts-with-1-percent-random-bytes", Expect::Analyses,
     [](const fs::path& dir) {
       std::vector<char> d = ReadBytes(Media().ts);
       std::mt19937 rng(Seed());
       std::uniform_int_distribution<size_t> where(0, d.size() - 1);
       for (size_t i = 0; i < d.size() / 100; ++i) d[where(rng)] = char(rng() & 0xff);
       WriteBytes(dir / "noisy.ts", d);
       return std::string("noisy.ts");
     }},
    // Every other packet of the audio (ffmpeg's PID 0x101) filled with noise after its
    // header: the audio stage decodes what it can and the run goes on.
    {"ts-with-damaged-audio-packets", Expect::Analyses,
     [](const fs::path& dir) {
       std::vector<char> d = ReadBytes(Media().ts);
       std::mt19937 rng(Seed());
       int audio = 0;
       for (size_t at = 0; at + 188 <= d.size(); at += 188) {
         const int pid = ((uint8_t(d[at + 1]) & 0x1f) << 8) | uint8_t(d[at + 2]);
         if (d[at] != 0x47 || pid != 0x101 || audio++ % 2) continue;
         for (size_t i = 4; i < 188; ++i) d[at + i] = char(rng() & 0xff);
       }
       WriteBytes(dir / "noisy-audio.ts", d);
       return std::string("noisy-audio.ts");
     }},
    {"ts-without-its-first-10-seconds", Expect::Analyses,
     [](const fs::path& dir) {
       std::vector<char> d = ReadBytes(Media().longTs);
       // Not on a packet boundary: a recording that starts in the middle of a packet.
       const size_t from = d.size() * 10 / 14 + 61;
       WriteBytes(dir / "late.ts", d.data() + from, d.size() - from);
       return std::string("late.ts");
     }},
    {"avi-chunk-sizes-past-the-end", Expect::Either, [](const fs::path& dir) { return EditedAvi(dir, ChunkSizesPastEnd); }},
    {"avi-chunk-sizes-past-the-end-own-reader", Expect::Either,
     [](const fs::path& dir) { return AviSourceScript(dir, ChunkSizesPastEnd); }},
    {"avi-100000-streams", Expect::Either, [](const fs::path& dir) { return EditedAvi(dir, ManyStreams); }},
    {"avi-100000-streams-own-reader", Expect::Either, [](const fs::path& dir) { return AviSourceScript(dir, ManyStreams); }},
    {"avi-100000-by-100000-frame", Expect::Either, [](const fs::path& dir) { return EditedAvi(dir, HugeFrame); }},
    {"avi-100000-by-100000-frame-own-reader", Expect::Refuses,
     [](const fs::path& dir) { return AviSourceScript(dir, HugeFrame); }, "bad format"},
    {"script-with-syntax-error", Expect::Refuses,
     [](const fs::path& dir) {
       WriteText(dir / "broken.avs", "BlankClip(length=100, width=320, height=240\nTrim(0, 10)\n");
       return std::string("broken.avs");
     },
     "line 2"},
    {"script-importing-itself", Expect::Refuses,
     [](const fs::path& dir) {
       WriteText(dir / "self.avs", "Import(\"self.avs\")\n");
       return std::string("self.avs");
     },
     "imports itself"},
    // A pipe blocks whoever opens it until someone writes to it; devices never end: each
    // source must refuse them rather than wait or read on.
    {"pipe-as-input", Expect::Refuses,
     [](const fs::path& dir) {
       mkfifo((dir / "live.ts").c_str(), 0644);
       return std::string("live.ts");
     },
     "not a plain file"},
    {"script-opening-a-pipe-as-avi", Expect::Refuses,
     [](const fs::path& dir) {
       mkfifo((dir / "live.avi").c_str(), 0644);
       WriteText(dir / "pipe.avs", "AVISource(\"live.avi\")\n");
       return std::string("pipe.avs");
     },
     "AVISource"},
    {"script-opening-a-device-as-avi", Expect::Refuses,
     [](const fs::path& dir) {
       WriteText(dir / "device.avs", "AVISource(\"/dev/zero\")\n");
       return std::string("device.avs");
     },
     "AVISource"},
    {"script-opening-a-device-as-recording", Expect::Refuses,
     [](const fs::path& dir) {
       WriteText(dir / "device.avs", "DirectShowSource(\"/dev/urandom\")\n");
       return std::string("device.avs");
     },
     "DirectShowSource"},
    {"script-importing-a-device", Expect::Refuses,
     [](const fs::path& dir) {
       WriteText(dir / "device.avs", "Import(\"/dev/zero\")\n");
       return std::string("device.avs");
     },
     "Import"},
    {"settings-of-one-100-MB-line", Expect::Analyses,
     [](const fs::path& dir) {
       std::string line(100 * 1024 * 1024, 'x');
       line.replace(0, 22, "shotdetectioninterval=");
       WriteText(dir / "vantrel.ini", line);
       return CopyOf(dir, Media().ts, "rec.ts");
     }},
    {"classifier-with-missing-numbers", Expect::Refuses,
     [](const fs::path& dir) {
       WriteText(dir / "nologo.clf", "3\n0.8 2\n3 0.25\n");
       return CopyOf(dir, Media().ts, "rec.ts");
     },
     "nologo.clf"},
    {"path-with-quote-space-and-non-ascii", Expect::Analyses,
     [](const fs::path& dir) {
       fs::create_directory(dir / "Filme \"neu\"");
       return CopyOf(dir, Media().ts, "Filme \"neu\"/Spät's Show \xC3\x9C.ts");
     }},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BadInput : public testing::TestWithParam<Case> {};

// A result file of one "%d - %d" line per interval, in increasing order.
void ExpectWellFormedResult(const fs::path& path) {
  long previous = -1;
  const std::string text = ReadFileText(path);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << path;
  for (const std::string& l : Lines(text)) {
    long first = 0, last = 0;
    char rest = 0;
    ASSERT_EQ(std::sscanf(l.c_str(), "%ld - %ld%c", &first, &last, &rest), 2) << path << ": \"" << l << "\"";
    ASSERT_EQ(l, std::to_string(first) + " - " + std::to_string(last)) << path;
    EXPECT_LE(first, last) << l;
    EXPECT_GT(first, previous) << l;
    previous = last;
  }
}

TEST_P(BadInput, EndsInTimeWithResultsOrOneLineReason) {
  const Case& c = GetParam();
  const fs::path dir = ScratchDir(std::string("badinput-") + c.name);
  WriteText(dir / "logo.clf", kValidClassifier);
  WriteText(dir / "nologo.clf", kValidClassifier);
  const std::string argument = c.make(dir);
  // Results go beside the input.
  const fs::path resultDir = (dir / argument).parent_path();

  const RunResult r = RunVantrel(dir, argument);
  SCOPED_TRACE("exit status " + std::to_string(r.status) + ", output:\n" + r.output);
  ASSERT_FALSE(r.timedOut) << "no end within " << kTimeLimitSeconds << " s";
  for (const char* report : {"runtime error", "ERROR: AddressSanitizer", "LeakSanitizer", "SUMMARY: "})
    EXPECT_EQ(r.output.find(report), std::string::npos) << report;
  EXPECT_LT(r.status, 128) << "ended by a signal";

  for (const auto& e : fs::directory_iterator(resultDir))
    EXPECT_NE(e.path().extension(), ".tmp") << "temporary file left behind: " << e.path();

  if (r.status == 0) {
    EXPECT_NE(c.expect, Expect::Refuses) << "a refused input reported success";
    ASSERT_TRUE(fs::exists(resultDir / "result.txt"));
    ExpectWellFormedResult(resultDir / "result.txt");
    const std::string script = ReadFileText(resultDir / "Result.avs");
    const std::vector<std::string> lines = Lines(script);
    const bool twoLineForm = lines.size() == 2 && lines[0].rfind("Import(", 0) == 0 && lines[1] == "zelo_source = last" &&
                             script.back() == '\n';
    const std::string tail = "zelo_result\n";
    const bool complete = script.size() >= tail.size() && script.compare(script.size() - tail.size(), tail.size(), tail) == 0;
    EXPECT_TRUE(twoLineForm || complete) << "Result.avs:\n" << script;
    EXPECT_NE(r.output.find("result script has been written\n"), std::string::npos);
  } else {
    EXPECT_NE(c.expect, Expect::Analyses) << "an input that can be analysed was refused";
    for (const char* name : {"result.txt", "Result.avs", "Commercial.avs", "DebugScript.avs"})
      EXPECT_FALSE(fs::exists(resultDir / name)) << name << " left behind by a failed run";
    // The reason is the last line, after the banner; it says what went wrong in one line.
    const std::vector<std::string> lines = Lines(r.output);
    ASSERT_GE(lines.size(), 3u);
    const std::string& reason = lines.back();
    EXPECT_GE(reason.size(), 10u) << "no reason given";
    EXPECT_EQ(reason.find('#'), std::string::npos) << "ended inside a progress bar";
    if (*c.reason) {
      EXPECT_NE(r.output.find(c.reason), std::string::npos) << "expected a reason naming \"" << c.reason << "\"";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInput, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
