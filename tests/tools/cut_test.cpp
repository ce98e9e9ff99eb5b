// vantrel-cut on small recordings made at test time: what is left, whether sound and
// pictures stay together at every join, and what bad input does.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/tools/ToolRun.h"

namespace fs = std::filesystem;

namespace {

constexpr double kFps = 25;
constexpr int kFrames = 250;  // 10 s
// Audio track 1 beeps for 0.1 s at the start of every second, so that where each second's
// sound lands in the cut can be measured against the pictures.
const char kBeeps[] =
    "-f lavfi -i \"aevalsrc=exprs='if(lt(mod(t,1),0.1),0.5*sin(2*PI*1000*t),0)':s=48000:d=10\" ";
const char kPictures[] = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=10 ";
// One subtitle at 5 s (kept) and one at 3 s (inside the first break).
const char kSubtitles[] = "1\n00:00:03,000 --> 00:00:03,500\ngone\n\n2\n00:00:05,000 --> 00:00:05,500\nkept\n";

struct Recording {
  const char* file;
  const char* make;     // ffmpeg arguments after the inputs
  int gop;              // frames between key frames
  const char* streams;  // codec names, as ffprobe lists them
  double audioFrame;    // seconds of one audio packet
  bool idrOnlyAtStart = false;  // H.264 with open groups of pictures: no IDR picture but the first
};

const Recording kRecordings[] = {
    {"rec.ts", "-map 0 -map 1 -map 2 -c:v mpeg2video -g 12 -bf 2 -q:v 3 -c:a:0 mp2 -c:a:1 ac3 -f mpegts", 12,
     "mpeg2video,mp2,ac3", 1152 / 48000.0},
    {"rec.mp4", "-map 0 -map 1 -map 3 -c:v libx264 -preset ultrafast -bf 2 -g 25 -c:a aac -c:s mov_text", 25,
     "h264,aac,mov_text", 1024 / 48000.0},
    {"rec.mkv", "-map 0 -map 1 -map 3 -c:v libx264 -preset ultrafast -bf 2 -g 25 -c:a aac -c:s subrip", 25,
     "h264,aac,subrip", 1024 / 48000.0},
    // Key frames that are no IDR pictures cannot start a part: decoders would drop the
    // pictures after such a join as out of order.
    {"open.ts", "-map 0 -map 1 -c:v libx264 -preset ultrafast -bf 2 -g 25 -x264-params open-gop=1 -c:a aac -f mpegts",
     25, "h264,aac", 1024 / 48000.0, true},
};

// Breaks that start and end between key frames of every recording: 2.40-4.48 s, 6.52-7.24 s.
const char kResult[] = "60 - 111\n163 - 180\n";
const char kEdl[] = "2.40\t4.48\t3\n6.52\t7.24\t3\n";
constexpr int kKeptFrames = kFrames - 52 - 18;

class CutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // ctest runs every test in a process of its own, in parallel: each has its own folder.
    dir = new fs::path(ScratchDir("tools-cut-" + std::to_string(getpid())));
    std::ofstream(*dir / "subs.srt") << kSubtitles;
    // The detector's own result of each: rec.ts, rec.mp4 and rec.mkv share a stem, so their
    // results keep the extension in the name.
    for (const char* result : {"rec.ts.result.txt", "rec.mp4.result.txt", "rec.mkv.result.txt", "open.result.txt"})
      std::ofstream(*dir / result) << kResult;
    made = true;
    for (const Recording& r : kRecordings) {
      const ToolResult m = RunIn(*dir, std::string("ffmpeg -v error ") + kPictures + kBeeps +
                                           "-f lavfi -i sine=frequency=220:sample_rate=48000:duration=10 "
                                           "-i subs.srt " + r.make + " " + r.file);
      if (m.status != 0) {
        std::fprintf(stderr, "cannot make %s: %s\n", r.file, m.err.c_str());
        made = false;
      }
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(*dir, ec);  // kept to look at
    delete dir;
    dir = nullptr;
  }
  static fs::path* dir;
  static bool made;
};
fs::path* CutTest::dir = nullptr;
bool CutTest::made = false;

// ffprobe's answer for one entry of a file, as text.
std::string Probe(const fs::path& dir, const std::string& args, const std::string& file) {
  const bool format = args.find(" -of ") != std::string::npos;
  const ToolResult r = RunIn(dir, "ffprobe -v error " + args + (format ? "" : " -of csv=p=0") + " '" + file + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The codec names of a file's streams, one per line ("mpeg2video\nmp2\n").
std::string StreamCodecs(const fs::path& dir, const std::string& file) {
  std::string names;
  for (const std::string& line : Lines(Probe(dir, "-show_entries stream=codec_name -of flat", file))) {
    // Streams are listed once on their own and once more under their programme.
    if (line.rfind("streams.stream.", 0) != 0) continue;
    const size_t quote = line.find('"');
    names += line.substr(quote + 1, line.size() - quote - 2) + "\n";
  }
  return names;
}

double ProbeNumber(const fs::path& dir, const std::string& args, const std::string& file) {
  return std::atof(Probe(dir, args, file).c_str());
}

// The programme parts the tool reports: "programme part 2: frames 112 - 162".
std::vector<std::pair<int, int>> ReportedParts(const std::string& out) {
  std::vector<std::pair<int, int>> parts;
  for (const std::string& line : Lines(out)) {
    int n = 0, first = 0, last = 0;
    if (std::sscanf(line.c_str(), "programme part %d: frames %d - %d", &n, &first, &last) == 3) {
      parts.emplace_back(first, last);
    }
  }
  return parts;
}

// Where a moment of the recording lands in the cut (-1: it was removed).
double CutTime(const std::vector<std::pair<int, int>>& parts, double t) {
  double at = 0;
  for (const auto& [first, last] : parts) {
    if (t >= first / kFps && t < (last + 1) / kFps) return at + t - first / kFps;
    at += (last + 1 - first) / kFps;
  }
  return -1;
}

// Onsets of the beeps of the first audio track, in seconds from the first picture.
std::vector<double> BeepOnsets(const fs::path& dir, const std::string& file) {
  const double videoStart = ProbeNumber(dir, "-select_streams v:0 -show_entries stream=start_time", file);
  const ToolResult r = RunIn(dir, "ffmpeg -nostats -copyts -i '" + file + "' -map 0:a:0 -af silencedetect=n=-30dB:d=0.05 -f null -");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<double> onsets;
  for (const std::string& line : Lines(r.err)) {
    const size_t at = line.find("silence_end: ");
    if (at != std::string::npos) onsets.push_back(std::atof(line.c_str() + at + 13) - videoStart);
  }
  return onsets;
}

// The smallest luma PSNR of the cut's frames against the recording's frames of `parts`,
// and how many frames were compared.
std::pair<double, int> WorstPsnr(const fs::path& dir, const std::string& cut, const std::string& source,
                                 const std::vector<std::pair<int, int>>& parts) {
  std::string select;
  for (const auto& [first, last] : parts) {
    if (!select.empty()) select += "+";
    select += "between(n\\," + std::to_string(first) + "\\," + std::to_string(last) + ")";
  }
  const ToolResult r = RunIn(dir, "ffmpeg -v error -i '" + cut + "' -i '" + source + "' -lavfi \"[1:v]select='" +
                                      select + "',setpts=N/25/TB[ref];[0:v]setpts=N/25/TB[cut];[cut][ref]psnr=stats_file=psnr.log\" -f null -");
  EXPECT_EQ(r.status, 0) << r.err;
  double worst = INFINITY;
  int frames = 0;
  for (const std::string& line : Lines(ReadFileText(dir / "psnr.log"))) {
    const size_t at = line.find("psnr_y:");
    if (at == std::string::npos) continue;
    ++frames;
    if (line.compare(at + 7, 3, "inf") != 0) worst = std::min(worst, std::atof(line.c_str() + at + 7));
  }
  return {worst, frames};
}

TEST_F(CutTest, ProgrammeKeepsEveryStreamAndItsSync) {
  ASSERT_TRUE(made);
  for (const Recording& rec : kRecordings) {
    for (const bool exact : {false, true}) {
      const std::string cut = std::string(exact ? "exact-" : "keys-") + rec.file;
      SCOPED_TRACE(cut);
      const ToolResult r = RunIn(*dir, ToolPath("vantrel-cut") + (exact ? " --exact " : " ") + rec.file + " " + cut);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const auto parts = ReportedParts(r.out);
      ASSERT_FALSE(parts.empty()) << r.out;
      if (rec.idrOnlyAtStart && !exact) {
        EXPECT_NE(r.out.find("note: the break 60 - 111 stays in"), std::string::npos) << r.out;
        continue;
      }
      if (exact) {
        EXPECT_EQ(parts, (std::vector<std::pair<int, int>>{{0, 59}, {112, 162}, {181, 249}}));
      }

      // Every stream is there, and the length is the recording's less the breaks.
      EXPECT_EQ(StreamCodecs(*dir, cut), StreamCodecs(*dir, rec.file));
      std::string names = rec.streams;
      std::replace(names.begin(), names.end(), ',', '\n');
      EXPECT_EQ(StreamCodecs(*dir, cut), names + "\n");
      const double duration = ProbeNumber(*dir, "-show_entries format=duration", cut);
      const double tolerance = exact ? 1 / kFps : rec.gop / kFps;
      EXPECT_NEAR(duration, kKeptFrames / kFps, tolerance);
      int frames = 0;
      for (const auto& [first, last] : parts) frames += last - first + 1;
      EXPECT_EQ(std::atoi(Probe(*dir, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", cut).c_str()),
                frames);

      // Each frame is the recording's frame the tool says it kept (copied frames are identical,
      // re-encoded ones close to their originals, a neighbour is far off).
      const auto [worst, compared] = WorstPsnr(*dir, cut, rec.file, parts);
      EXPECT_EQ(compared, frames);
      EXPECT_GT(worst, 35.0);

      // Sound and pictures start together, and every second's beep sounds where its second is
      // shown: each part's sound starts with its pictures.
      const double videoStart = ProbeNumber(*dir, "-select_streams v:0 -show_entries stream=start_time", cut);
      const double audioStart = ProbeNumber(*dir, "-select_streams a:0 -show_entries stream=start_time", cut);
      EXPECT_NEAR(audioStart, videoStart, rec.audioFrame);
      const std::vector<double> onsets = BeepOnsets(*dir, cut);
      int expected = 0;
      for (int second = 1; second < 10; ++second) {
        const double at = CutTime(parts, second);
        if (at < 0 || CutTime(parts, second + 0.1) < 0) continue;  // removed, or cut through
        ++expected;
        double nearest = INFINITY;
        for (double o : onsets) nearest = std::min(nearest, std::fabs(o - at));
        EXPECT_LT(nearest, rec.audioFrame + 0.01) << "beep of second " << second << " expected at " << at;
      }
      EXPECT_GE(expected, 3);
      // The subtitle inside the break is gone; the other one moved with its part.
      if (std::string(rec.streams).find("mov_text") != std::string::npos ||
          std::string(rec.streams).find("subrip") != std::string::npos) {
        std::vector<std::string> subtitles;  // MP4 fills the gaps with empty samples of 2 bytes
        for (const std::string& line : Lines(Probe(*dir, "-select_streams s:0 -show_entries packet=pts_time,size", cut)))
          if (std::atoi(line.c_str() + line.find(',') + 1) > 2) subtitles.push_back(line);
        ASSERT_EQ(subtitles.size(), 1u);
        EXPECT_NEAR(std::atof(subtitles[0].c_str()) - videoStart, CutTime(parts, 5.0), 0.002);
      }
      // No sound from a removed stretch: beyond the kept beeps, only a join may start a sound.
      EXPECT_LE(onsets.size(), size_t(expected) + parts.size());
    }
  }
}
}  // namespace

namespace {

// The same breaks as seconds in an edit list (Kodi's layout, action 3) give the same cut;
// actions 1 and 2 (mute, scene marker) remove nothing.
TEST_F(CutTest, EditListGivesTheSameCut) {
  ASSERT_TRUE(made);
  std::ofstream(*dir / "rec.edl") << kEdl << "8.00\t8.50\t1\n9.00\t9.20\t2\n";
  const std::string tool = ToolPath("vantrel-cut") + " --exact ";
  const ToolResult fromResult = RunIn(*dir, tool + "rec.ts edl-a.ts");
  const ToolResult fromEdl = RunIn(*dir, tool + "--result rec.edl rec.ts edl-b.ts");
  ASSERT_EQ(fromEdl.status, 0) << fromEdl.err;
  EXPECT_EQ(ReportedParts(fromEdl.out), ReportedParts(fromResult.out));
  std::ofstream(*dir / "breaks.list") << kEdl;
  const ToolResult forced = RunIn(*dir, tool + "--edl breaks.list rec.ts edl-c.ts");
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReportedParts(forced.out), ReportedParts(fromResult.out));
}

// Each bad call fails with its own message, and leaves nothing behind: no output, no
// temporary file, the input as it was.
TEST_F(CutTest, BadInputFailsWithoutOutput) {
  ASSERT_TRUE(made);
  const fs::path bad = ScratchDir("tools-cut-bad");
  fs::copy_file(*dir / "rec.ts", bad / "rec.ts");
  const std::string inputBefore = ReadFileText(bad / "rec.ts");
  const struct {
    const char* name;
    const char* list;       // written to list.txt ("" for none)
    const char* arguments;  // after the tool's name
    const char* message;    // part of the error
  } cases[] = {
      {"missing input", "", "gone.ts out.ts", "cannot read 'gone.ts'"},
      {"missing result file", "", "rec.ts out.ts", "no list of breaks for 'rec.ts'"},
      {"garbage line", "10 - 20\nabc\n", "--result list.txt rec.ts out.ts", "line 2: expected 'first - last'"},
      {"reversed range", "30 - 20\n", "--result list.txt rec.ts out.ts", "is no frame range"},
      {"break beyond the end", "100 - 9999\n", "--result list.txt rec.ts out.ts", "beyond the end of 'rec.ts' (frames 0 - 249)"},
      {"edit list beyond the end", "20.0\t30.0\t3\n", "--edl list.txt rec.ts out.ts", "beyond the end"},
      {"edit list garbage", "1.0 2.0 3 4\n", "--edl list.txt rec.ts out.ts", "line 1: expected 'start end action'"},
      {"nothing left", "0 - 249\n", "--result list.txt rec.ts out.ts", "leave nothing"},
      {"output is the input", "10 - 20\n", "--result list.txt rec.ts ./rec.ts", "is the input"},
      {"output folder missing", "10 - 20\n", "--result list.txt rec.ts no/out.ts", "no such folder"},
      {"not a recording", "10 - 20\n", "--result list.txt list.txt out.ts", "list.txt"},
      // A pipe would block the tool for ever.
      {"list of breaks is a pipe", "", "--result pipe.txt rec.ts out.ts", "cannot read 'pipe.txt': it is not a plain file"},
      {"edit list is a pipe", "", "--edl pipe.txt rec.ts out.ts", "cannot read 'pipe.txt': it is not a plain file"},
  };
  ASSERT_EQ(mkfifo((bad / "pipe.txt").c_str(), 0644), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(bad / "list.txt");
    if (*c.list) std::ofstream(bad / "list.txt") << c.list;
    const std::vector<std::string> before = Listing(bad);
    const ToolResult r = RunIn(bad, ToolPath("vantrel-cut") + " " + c.arguments);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    std::vector<std::string> after = Listing(bad);
    std::erase(after, "rec.ts.vtindex");  // the frame index may be kept for the next run
    std::vector<std::string> expected = before;
    std::erase(expected, "rec.ts.vtindex");
    EXPECT_EQ(after, expected);
  }
  EXPECT_EQ(ReadFileText(bad / "rec.ts"), inputBefore);
}

// --exact needs an encoder for the stream's codec; without one it says so before writing.
TEST_F(CutTest, ExactCutOfAnotherCodecSaysWhy) {
  const fs::path d = ScratchDir("tools-cut-mjpeg");
  ASSERT_EQ(RunIn(d, std::string("ffmpeg -v error ") + kPictures + "-c:v mpeg4 -g 12 rec.avi").status, 0);
  std::ofstream(d / "rec.result.txt") << "30 - 80\n";
  const ToolResult r = RunIn(d, ToolPath("vantrel-cut") + " --exact rec.avi out.avi");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("--exact cannot re-encode mpeg4 video"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(d / "out.avi"));
  // At key frames it is a plain copy.
  const ToolResult copy = RunIn(d, ToolPath("vantrel-cut") + " rec.avi out.avi");
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_NEAR(ProbeNumber(d, "-show_entries format=duration", "out.avi"), (kFrames - 51) / kFps, 12 / kFps);
}

// Without --result the breaks are the recording's own: its <name>.result.txt beside it or in
// the output's folder, else a result.txt that the source.avs beside it ties to it. Another
// recording's result.txt is refused, never used.
TEST_F(CutTest, DefaultBreaksAreTheRecordingsOwn) {
  ASSERT_TRUE(made);
  const char* const kOther = "10 - 20\n";  // another recording's breaks
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // written in this order, "" for a folder
    const char* arguments;
    const char* used;     // the file the breaks come from, or "" when refused
    const char* message;  // part of the refusal
  } cases[] = {
      {"own result beside it", {{"rec.result.txt", kResult}, {"result.txt", kOther}}, "rec.ts out.ts", "rec.result.txt", ""},
      {"own result in the output folder", {{"o", ""}, {"o/rec.result.txt", kResult}}, "rec.ts o/out.ts",
       "o/rec.result.txt", ""},
      {"the same result in both places", {{"o", ""}, {"o/rec.result.txt", kResult}, {"rec.result.txt", kResult}},
       "rec.ts o/out.ts", "rec.result.txt", ""},
      {"two different own results", {{"o", ""}, {"o/rec.result.txt", kResult}, {"rec.result.txt", kOther}},
       "rec.ts o/out.ts", "", "differ; name the breaks of 'rec.ts' with --result"},
      {"result.txt of a plain call on it", {{"source.avs", "DirectShowSource(\"rec.ts\")\n"}, {"result.txt", kResult}},
       "rec.ts out.ts", "result.txt", ""},
      {"result.txt of a plain call from elsewhere",
       {{"source.avs", "DirectShowSource(\"sub/rec.ts\")\n"}, {"result.txt", kResult}}, "rec.ts out.ts", "result.txt", ""},
      // Run one after the other: the last run was on another recording.
      {"result.txt of another recording", {{"source.avs", "DirectShowSource(\"other.ts\")\n"}, {"result.txt", kOther}},
       "rec.ts out.ts", "", "'result.txt' is not known to be the breaks of 'rec.ts' (source.avs beside it opens another"},
      // A run on this recording wrote its source.avs and then failed: result.txt is the run before's.
      {"result.txt older than its source.avs", {{"result.txt", kOther}, {"source.avs", "DirectShowSource(\"rec.ts\")\n"}},
       "rec.ts out.ts", "", "'result.txt' is older than the source.avs written for 'rec.ts'"},
      {"result.txt and no source.avs", {{"result.txt", kOther}}, "rec.ts out.ts", "",
       "(no source.avs beside it names a recording)"},
      // rec.mkv beside rec.ts: rec.result.txt may be either's, so it is not taken.
      {"stem result with a sibling of that stem", {{"rec.mkv", "x"}, {"rec.result.txt", kOther}}, "rec.ts out.ts", "",
       "neither 'rec.ts.result.txt' nor 'result.txt' is there"},
      {"own result with a sibling of that stem", {{"rec.mkv", "x"}, {"rec.ts.result.txt", kResult}, {"rec.result.txt", kOther}},
       "rec.ts out.ts", "rec.ts.result.txt", ""},
  };
  const ToolResult reference = RunIn(*dir, ToolPath("vantrel-cut") + " --result rec.ts.result.txt rec.ts default-ref.ts");
  ASSERT_EQ(reference.status, 0) << reference.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = ScratchDir("tools-cut-default");
    fs::copy_file(*dir / "rec.ts", d / "rec.ts");
    for (const auto& [file, text] : c.files) {
      if (*text) std::ofstream(d / file) << text;
      else fs::create_directories(d / file);
    }
    // File times are coarse: the older file is made older by hand.
    if (fs::exists(d / "source.avs") && c.files.front().first == std::string("result.txt"))
      fs::last_write_time(d / "result.txt", fs::last_write_time(d / "source.avs") - std::chrono::seconds(10));
    const ToolResult r = RunIn(d, ToolPath("vantrel-cut") + " " + c.arguments);
    const std::string arguments = c.arguments;
    const fs::path output = d / arguments.substr(arguments.rfind(' ') + 1);
    if (*c.used) {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(std::string("breaks from '") + c.used + "'\n"), std::string::npos) << r.out;
      EXPECT_EQ(ReportedParts(r.out), ReportedParts(reference.out));
      EXPECT_TRUE(fs::exists(output));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
      EXPECT_FALSE(fs::exists(output));
    }
  }
}

}  // namespace
