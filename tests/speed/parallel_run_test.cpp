// A whole run with worker threads gives exactly the files and console output of the plain
// sequential run (threads=1): same recording, two folders, every file compared byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

struct Case {
  const char* name;
  const char* format;  // sd or hd
  const char* minutes;
  int seed;
  const char* synthOptions;  // further options of the synthesizer
  const char* settings;      // further lines of vantrel.ini
  int threads;
  const char* script;  // a script of our own to open instead of the recording, or nullptr
  const char* environment = "";  // for the sequential run
};

const char* const kTrimmed = "DirectShowSource(\"rec.ts\").Trim(17, 0)\n";
// The recording's first seconds as raw YUY2 frames, which AVISource keeps as they are.
const char* const kYuy2 = "AVISource(\"rec.avi\")\n";

// Short recordings of both formats, with and without a logo, in both detector plane sizes,
// through a script that trims the recording, in YUY2 frames, and with more workers asked for
// than 1080p memory allows, which then decode with several threads each.
const Case kCases[] = {
    {"SdLogo", "sd", "0.5", 21, "--logo-corner tr", "", 4, nullptr, ""},
    {"Hd", "hd", "0.2", 22, "", "", 6, nullptr, ""},
    {"SdQuarterNoLogo", "sd", "0.3", 23, "--no-logo --bars pillarbox", "quaterframesd=1\n", 3, nullptr, ""},
    {"SdLogoStageOffAllCores", "sd", "0.3", 24, "", "analyzelogo=0\n", 0, nullptr, ""},
    {"SdTrimmedScript", "sd", "0.3", 25, "--logo-corner bl", "", 5, kTrimmed, ""},
    {"HdFrameThreadedWorkers", "hd", "0.2", 26, "--logo-corner br", "", 16, nullptr, ""},
    {"Yuy2Frames", "sd", "0.2", 27, "--logo-corner tl", "", 4, kYuy2, ""},
    // The sequential run made to decode some middle frames again (its ring of 1 MB holds
    // too few records for the longer shots) and to keep the others all through the temporary file;
    // and on SD, where by default the shot pass keeps them, made to decode every one again.
    {"HdMiddleFramesPartlyKept", "hd", "0.3", 28, "--logo-corner tr", "", 2, nullptr,
     "VANTREL_MIDDLE_RING=1000000 VANTREL_MIDDLE_MEMORY=0 "},
    {"SdMiddleFramesDecodedAgain", "sd", "0.5", 29, "", "", 3, nullptr, "VANTREL_MIDDLE_RING=0 "},
};

// Test names and failure messages show the case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// The synthesizer when it is built, else a recording of scene changes and a drawn logo from
// the ffmpeg tool.
bool MakeRecording(const Case& c, const fs::path& out) {
  const fs::path synth = BinaryDir() / "tools" / "vantrel-synth";
  std::string command;
  if (fs::exists(synth)) {
    command = "'" + synth.string() + "' --format " + c.format + " --minutes " + c.minutes + " --seed " +
              std::to_string(c.seed) + " " + c.synthOptions + " --out '" + out.string() + "' > /dev/null";
  } else {
    const std::string size = std::string(c.format) == "hd" ? "1920x1080" : "720x576";
    const std::string codec = std::string(c.format) == "hd" ? "-c:v libx264 -preset ultrafast -g 50" : "-c:v mpeg2video -g 12";
    const std::string seconds = std::to_string(int(std::stod(c.minutes) * 60));
    command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + seconds +
              " -f lavfi -i mandelbrot=size=" + size + ":rate=25 -filter_complex \"[0:v][1:v]blend=all_expr='if(lt(mod(T,4),2),A,B)'," +
              "drawbox=x=iw/16:y=ih/16:w=iw/8:h=ih/12:color=white@0.6:t=fill\" -t " + seconds + " " + codec +
              " -f mpegts '" + out.string() + "'";
  }
  return RunCommand(command) == 0 && fs::exists(out);
}

// Runs vantrel in `dir` on `input` and keeps its standard output in "stdout.txt".
void RunVantrel(const fs::path& dir, const std::string& input, const Case& c, int threads, const std::string& environment) {
  WriteText(dir / "logo.clf", "1\n1.0 1\n4 0.5 1\n");
  WriteText(dir / "nologo.clf", "0\n");
  WriteText(dir / "vantrel.ini", std::string("debugoutput=1\nwriteDebugScript=1\nextractCommercial=1\nthreads=") +
                                     std::to_string(threads) + "\n" + c.settings);
  const std::string command = "cd '" + dir.string() + "' && " + environment + "VANTREL_STAGE_TIMES=1 '" + (BinaryDir() / "app" / "vantrel").string() + "' " +
                              input + " > stdout.txt 2> stderr.txt";
  ASSERT_EQ(RunCommand(command), 0) << command;
}

// Every regular file of a folder except the run's own inputs and the frame index cache.
std::set<std::string> OutputFiles(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "vantrel.ini" || name == "stderr.txt" || name.rfind("rec.", 0) == 0) continue;
    names.insert(name);
  }
  return names;
}

class ParallelRun : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelRun, GivesTheSequentialRunsFilesAndOutput) {
  const Case& c = GetParam();
  const fs::path root = ScratchDir(std::string("parallel-run-") + c.name);
  const fs::path recording = root / "rec.ts";
  ASSERT_TRUE(MakeRecording(c, recording));
  const fs::path avi = root / "rec.avi";
  if (c.script == kYuy2) {
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i '" + recording.string() +
                         "' -t 8 -vf scale=360:288 -an -c:v rawvideo -pix_fmt yuyv422 '" + avi.string() + "'"), 0);
  }

  fs::path dirs[2] = {root / "sequential", root / "parallel"};
  for (int i = 0; i < 2; ++i) {
    fs::create_directories(dirs[i]);
    fs::copy_file(recording, dirs[i] / "rec.ts");
    if (fs::exists(avi)) fs::copy_file(avi, dirs[i] / "rec.avi");
    std::string input = "rec.ts";
    if (c.script) {
      WriteText(dirs[i] / "input.avs", c.script);
      input = "input.avs";
    }
    RunVantrel(dirs[i], input, c, i == 0 ? 1 : c.threads, i == 0 ? c.environment : "");
  }

  // The second run did take the worker threads.
  const std::string stages = ReadFileText(dirs[1] / "stderr.txt");
  EXPECT_NE(stages.find("workers "), std::string::npos) << stages;
  EXPECT_EQ(stages.find("workers 1\n"), std::string::npos) << stages;
  if (c.threads > 10) {
    EXPECT_EQ(stages.find("decoder-threads 1\n"), std::string::npos) << stages;
  }

  // Where the logo stages run, the runs keep middle frames from the shot pass; the sequential
  // run did what its environment asked for (a ring of 0 keeps none).
  if (std::string(c.settings).find("analyzelogo=0") == std::string::npos) {
    const std::string sequentialStages = ReadFileText(dirs[0] / "stderr.txt");
    const std::string environment = c.environment;
    const bool keeps = environment.find("RING=0 ") == std::string::npos;
    EXPECT_EQ(sequentialStages.find("middle-frames-kept 0\n") == std::string::npos, keeps) << sequentialStages;
    if (environment.find("MEMORY=0") != std::string::npos) {
      EXPECT_EQ(sequentialStages.find("middle-frames-decoded 0\n"), std::string::npos) << sequentialStages;
      EXPECT_EQ(sequentialStages.find("middle-frames-spilled 0\n"), std::string::npos) << sequentialStages;
    }
  }

  const std::set<std::string> sequential = OutputFiles(dirs[0]);
  EXPECT_EQ(sequential, OutputFiles(dirs[1]));
  // The run reached its end and wrote the debug files the comparison is about.
  for (const char* name : {"stdout.txt", "result.txt", "shots", "blackframes", "borderclasses", "kmeans", "rgbTest.bmp"})
    EXPECT_TRUE(sequential.count(name)) << name;
  EXPECT_NE(ReadFileText(dirs[0] / "stdout.txt").find("result script has been written"), std::string::npos);
  for (const std::string& name : sequential) {
    EXPECT_TRUE(ReadFileText(dirs[0] / name) == ReadFileText(dirs[1] / name)) << name << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, ParallelRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
