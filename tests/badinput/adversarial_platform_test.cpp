// The whole program against hostile scripts and index files: imports fanning out ten times
// on each of seven levels, and index caches that belong to another recording or claim more
// than the recording holds. Each run must give the result of a clean run of the same
// recording, in its time and memory, change none of its inputs and leave no temporary file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "platform/MediaIndex.h"
#include "tests/support/BoundedRun.h"
#include "tests/support/MediaIndexFile.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;
using namespace media_index_file;

namespace {

// Every shot is a commercial: result.txt then spans the whole recording, so a wrong frame
// count shows in it.
const char* kAllCommercials = "1\n1.0 1\n1 -1 1\n";

// Two recordings of 12 s with a cut every second and a sound track, of the same size in
// bytes (the longer one cut to the other's length), different in content.
struct Recordings {
  fs::path a, b;
};

const Recordings& Media() {
  static const Recordings media = [] {
    const fs::path dir = BinaryDir() / "test-media" / "adversarial-platform";
    fs::create_directories(dir);
    Recordings r{dir / "a.ts", dir / "b.ts"};
    if (fs::exists(r.a) && fs::exists(r.b)) return r;
    auto make = [&](const fs::path& out, const char* second, const char* period) {
      const std::string d = ":rate=25:duration=12";
      return RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i \"testsrc2=size=320x240" + d +
                        "\" -f lavfi -i \"" + second + "=size=320x240" + d +
                        "\" -f lavfi -i \"sine=frequency=440:duration=12\" -filter_complex "
                        "\"[0:v][1:v]blend=all_expr='if(lt(mod(T," + period + ")," + period + "/2),A,B)'[v]\" "
                        "-map \"[v]\" -map 2:a -c:v libx264 -preset ultrafast -g 25 -c:a mp2 -f mpegts " +
                        ShellQuoted(out)) == 0;
    };
    const fs::path partA = dir / ("a.part" + std::to_string(getpid())), partB = dir / ("b.part" + std::to_string(getpid()));
    EXPECT_TRUE(make(partA, "smptebars", "2"));
    EXPECT_TRUE(make(partB, "rgbtestsrc", "3"));
    const std::string a = ReadFileText(partA), b = ReadFileText(partB);
    const size_t size = std::min(a.size(), b.size()) / 188 * 188;
    WriteFileText(partA, a.substr(0, size));
    WriteFileText(partB, b.substr(0, size));
    fs::rename(partA, r.a);
    fs::rename(partB, r.b);
    return r;
  }();
  return media;
}

// A folder with the classifiers, ready for a run.
fs::path RunFolder(const std::string& name) {
  const fs::path dir = ScratchDir("adversarial-platform-" + name);
  WriteFileText(dir / "logo.clf", kAllCommercials);
  WriteFileText(dir / "nologo.clf", kAllCommercials);
  return dir;
}

// A run of the program; one held to bounds is stopped soon after it breaks them.
BoundedRunResult RunVantrel(const fs::path& dir, const std::string& input, const Bounds* bounds = nullptr) {
  BoundedRunOptions options({(BinaryDir() / "app" / "vantrel").string(), input}, dir);
  options.env = {{"XDG_CACHE_HOME", (dir / ".." / (dir.filename().string() + "-cache")).string()}};
  if (bounds) {
    options.timeLimitSeconds = bounds->seconds + 10;
    options.memoryLimitKb = bounds->kb + 512 * 1024;
  }
  return RunBounded(options);
}

// A clean run of a recording (its index built on the way), once per recording.
struct Clean {
  BoundedRunResult run;
  std::string result;  // result.txt
  std::string index;   // the index it wrote
};

const Clean& CleanRun(const fs::path& recording) {
  static std::map<std::string, Clean> runs;
  auto found = runs.find(recording.string());
  if (found != runs.end()) return found->second;
  // The cases run in parallel processes, each with its own clean runs.
  const fs::path dir = RunFolder("clean-" + recording.stem().string() + "-" + std::to_string(getpid()));
  fs::copy_file(recording, dir / recording.filename());
  Clean c;
  c.run = RunVantrel(dir, recording.filename().string());
  EXPECT_EQ(c.run.status, 0) << c.run.out << c.run.err;
  c.result = ReadFileText(dir / "result.txt");
  EXPECT_NE(c.result, "") << "the clean run finds the whole recording a commercial";
  c.index = ReadFileText(MediaIndexPathBeside((dir / recording.filename()).string()));
  EXPECT_NE(c.index, "");
  return runs.emplace(recording.string(), std::move(c)).first->second;
}

// The recording in the case's folder with the modification time an index names.
void PlaceRecording(const fs::path& recording, const fs::path& to, const std::string& index) {
  fs::copy_file(recording, to);
  const int64_t ns = Get(index, kTime);
  const struct timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
}

struct Case {
  const char* name;
  // The recording whose clean run gives the expected result.
  std::function<fs::path()> recording;
  // Makes the inputs in the folder; returns the argument and fills the names of the inputs.
  std::function<std::string(const fs::path& dir, std::vector<std::string>& inputs)> make;
};

// Seven levels of scripts, each importing the next ten times; the last opens the recording.
std::string FanOut(const fs::path& dir, std::vector<std::string>& inputs) {
  fs::copy_file(Media().a, dir / "a.ts");
  inputs.push_back("a.ts");
  const int levels = 7;
  for (int i = 0; i < levels; ++i) {
    std::string text;
    for (int k = 0; k < 10; ++k) text += "Import(\"level" + std::to_string(i + 1) + ".avs\")\n";
    WriteFileText(dir / ("level" + std::to_string(i) + ".avs"), text);
    inputs.push_back("level" + std::to_string(i) + ".avs");
  }
  WriteFileText(dir / ("level" + std::to_string(levels) + ".avs"), "DirectShowSource(\"a.ts\")\n");
  inputs.push_back("level" + std::to_string(levels) + ".avs");
  return "level0.avs";
}

// The recording with an index beside it made from the clean run's by `edit`.
std::function<std::string(const fs::path&, std::vector<std::string>&)> WithIndex(
    std::function<fs::path()> recording, std::function<std::string(const std::string& genuine)> edit) {
  return [=](const fs::path& dir, std::vector<std::string>& inputs) {
    const fs::path source = recording();
    const std::string index = edit(CleanRun(source).index);
    const fs::path to = dir / source.filename();
    PlaceRecording(source, to, index);
    WriteFileText(MediaIndexPathBeside(to.string()), index);
    inputs.push_back(source.filename().string());
    return source.filename().string();
  };
}

const Case kCases[] = {
    {"ImportFanOut", [] { return Media().a; }, FanOut},
    {"IndexOfAnotherRecordingOfTheSameSizeAndTime", [] { return Media().b; },
     WithIndex([] { return Media().b; }, [](const std::string&) { return CleanRun(Media().a).index; })},
    {"IndexWithHugePictures", [] { return Media().a; }, WithIndex([] { return Media().a; }, [](std::string x) {
       Set(x, kWidth, 16384);
       Set(x, kHeight, 16384);
       return Resealed(x);
     })},
    {"IndexWithFramesTheRecordingLacks", [] { return Media().a; },
     WithIndex([] { return Media().a; }, [](const std::string& x) { return WithFramesAdded(x, 20000); })},
    {"IndexNamingTheSoundStream", [] { return Media().a; }, WithIndex([] { return Media().a; }, [](std::string x) {
       Set(x, kStream, 1);
       return Resealed(x);
     })},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class AdversarialPlatform : public ::testing::TestWithParam<Case> {};

TEST_P(AdversarialPlatform, GivesTheCleanResultWithinItsBoundsAndChangesNoInput) {
  const Case& c = GetParam();
  const fs::path recording = c.recording();
  ASSERT_TRUE(fs::exists(recording)) << "could not make the recordings";
  const Clean& clean = CleanRun(recording);
  const Bounds bounds = Bounds::FromClean(clean.run);

  const fs::path dir = RunFolder(c.name);
  std::vector<std::string> inputs;
  const std::string argument = c.make(dir, inputs);
  const FolderSnapshot before = FolderSnapshot::Take(dir);
  const BoundedRunResult r = RunVantrel(dir, argument, &bounds);
  const FolderSnapshot after = FolderSnapshot::Take(dir);

  EXPECT_EQ(r.Crash(), "") << r.err;
  EXPECT_EQ(bounds.Check(r), "");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFileText(dir / "result.txt"), clean.result);
  EXPECT_EQ(before.Changed(after, inputs), std::vector<std::string>{});
  EXPECT_EQ(before.LeftoverTemporaries(after), std::vector<std::string>{});
  const fs::path input = dir / recording.filename();
  EXPECT_TRUE(LoadMediaIndex(MediaIndexPathBeside(input.string()), input.string()))
      << "the index beside the recording is a sound one afterwards";
}

INSTANTIATE_TEST_SUITE_P(Cases, AdversarialPlatform, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
