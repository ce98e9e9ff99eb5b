// The recording's audio as one loudness value and one silence flag per video frame: placed on
// the right frames in every container, across 33-bit timestamp wraps and splices, and neutral
// with a notice where there is no audio. Recordings are made at test time with the ffmpeg tool
// and the synthesizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/AudioLevels.h"
#include "platform/MediaIndex.h"
#include "platform/MediaSource.h"
#include "tests/support/TestPaths.h"
#include "tests/tools/ToolRun.h"

namespace fs = std::filesystem;

namespace {

const std::string kFfmpeg = "ffmpeg -v error -nostdin -y ";

// Four seconds of 25 fps pictures and a 1 kHz tone at half scale (-9 dBFS), with digital
// silence from 1.6 s to 2.4 s: frames 40 to 59.
const std::string kTonedClip =
    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
    "-f lavfi -i \"aevalsrc='if(between(t,1.6,2.4),0,0.5*sin(2*PI*1000*t))':s=48000:c=stereo:d=4\" ";
constexpr int kSilentFrom = 40, kSilentTo = 59;

AudioOutcome Measure(const fs::path& file, AudioLevels* levels, int* frames, int parts = 1, bool dropOtherPids = true,
                     const std::atomic<int>* hurry = nullptr) {
  MediaSourceOptions options;
  options.useIndexCache = false;
  options.showProgress = false;
  std::string error;
  const MediaIndexPtr index = LoadOrBuildMediaIndex(file.string(), options, &error);
  EXPECT_TRUE(index) << error;
  if (!index) return AudioOutcome::Failed;
  *frames = index->FrameCount();
  std::string why;
  return MeasureAudioLevels(file.string(), *index, levels, &why, parts, {}, dropOtherPids, hurry);
}

// Transport streams are read through a PID filter: the levels must be those of readers of the
// whole file, bit for bit.
void ExpectSameAsPlain(const fs::path& file, const AudioLevels& levels, int parts) {
  AudioLevels plain;
  int frames = 0;
  ASSERT_EQ(Measure(file, &plain, &frames, parts, false), AudioOutcome::Measured) << file;
  ASSERT_EQ(plain.loudness.size(), levels.loudness.size()) << file;
  EXPECT_EQ(std::memcmp(plain.loudness.data(), levels.loudness.data(), levels.loudness.size() * sizeof(float)), 0)
      << file.filename() << " in " << parts << " parts";
  EXPECT_EQ(plain.silent, levels.silent) << file.filename();
}

}  // namespace

TEST(AudioLevels, MeanSquareAndWrappedDifferences) {
  EXPECT_FLOAT_EQ(MeanSquareToDb(1.0), 0.0f);  // full-scale square wave
  EXPECT_NEAR(MeanSquareToDb(0.5), -3.01f, 0.01f);  // full-scale sine
  EXPECT_EQ(MeanSquareToDb(0.0), kAudioFloorDb);
  EXPECT_EQ(MeanSquareToDb(1e-30), kAudioFloorDb);
  EXPECT_EQ(MeanSquareToDb(std::nan("")), kAudioFloorDb);
  const int64_t wrap = int64_t(1) << 33;
  EXPECT_EQ(WrappedPtsDifference(10, wrap - 5), 15);   // just after the wrap
  EXPECT_EQ(WrappedPtsDifference(wrap - 5, 10), -15);  // just before it
  EXPECT_EQ(WrappedPtsDifference(3600 * 90000, 0), 3600 * 90000);
  EXPECT_EQ(WrappedPtsDifference(wrap + 7, 7), 0);  // unwrapped by the demuxer or not
}

// Every vector sum of squares gives the bits of the scalar one for every length around the
// vector widths and for the values a damaged stream decodes to; both are the plain sum of the
// clamped squares to within rounding.
TEST(AudioLevels, FloatSquaresMatchTheScalarReference) {
  std::vector<float> v;
  const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 1.5f, -3e5f, 1e-40f, -1.0f, 0.0f};
  for (int i = 0; i < 1031; ++i) v.push_back(i % 37 == 5 ? odd[(i / 37) % 8] : float(std::sin(i * 0.7) * 0.9));
  // From 6 on, the first 295 samples hold infinities but no NaN.
  for (size_t offset : {size_t(0), size_t(1), size_t(3), size_t(6)}) {
    for (size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16, 17, 63, 1024}) {
      const float* p = v.data() + offset;
      const double reference = FloatSquaresScalar(p, n);
      const std::vector<FloatSquaresFn> variants = FloatSquaresVariants();
      for (size_t k = 0; k < variants.size(); ++k) {
        const double fast = variants[k](p, n);
        EXPECT_EQ(std::memcmp(&fast, &reference, sizeof fast), 0)
            << "version " << k << ", " << n << " samples at " << offset << ": " << fast << " " << reference;
      }
      const double best = FloatSquares(p, n);
      EXPECT_EQ(std::memcmp(&best, &reference, sizeof best), 0) << n << " samples at " << offset;
      double plain = 0.0;
      for (size_t i = 0; i < n; ++i) {
        const double x = std::isnan(p[i]) ? 0.0 : std::clamp(double(p[i]), -1.0, 1.0);
        plain += x * x;
      }
      EXPECT_NEAR(reference, plain, 1e-12 * (1.0 + plain)) << n << " samples at " << offset;
    }
  }
}

// The silent stretch lands on its frames in every container and codec, where the timestamps
// wrap, and on both sides of a splice where they start again.
TEST(AudioLevels, SilenceLandsOnItsFramesInEveryContainer) {
  const fs::path dir = ScratchDir("audio-containers");
  const struct {
    const char* name;
    std::string args;
  } cases[] = {
      {"mp2.ts", "-c:v mpeg2video -g 12 -bf 2 -c:a mp2 -b:a 192k -f mpegts"},
      {"ac3.ts", "-c:v mpeg2video -g 12 -c:a ac3 -f mpegts"},
      // The 33-bit timestamps wrap 1.1 s into the recording.
      {"wrap.ts", "-c:v mpeg2video -g 12 -c:a mp2 -output_ts_offset 95442.6 -f mpegts"},
      {"aac.ts", "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -f mpegts"},
      {"eac3.ts", "-c:v mpeg2video -g 12 -c:a eac3 -f mpegts"},
      // Audio on a PID of its own choosing, the PMT elsewhere too.
      {"pids.ts", "-c:v mpeg2video -g 12 -c:a mp2 -mpegts_pmt_start_pid 0x300 -mpegts_start_pid 0x150 -f mpegts"},
      {"aac.mp4", "-c:v libx264 -preset ultrafast -bf 3 -g 25 -pix_fmt yuv420p -c:a aac"},
      {"eac3.mkv", "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a eac3"},
      {"mp2.avi", "-c:v mpeg4 -bf 2 -g 12 -c:a mp2"},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / c.name;
    ASSERT_EQ(RunCommand(kFfmpeg + kTonedClip + c.args + " " + ShellQuoted(file)), 0) << c.name;
    AudioLevels levels;
    int frames = 0;
    ASSERT_EQ(Measure(file, &levels, &frames), AudioOutcome::Measured) << c.name;
    ASSERT_EQ(int(levels.loudness.size()), frames) << c.name;
    ASSERT_EQ(levels.silent.size(), levels.loudness.size()) << c.name;
    // Codec frames smear the edges by up to a frame.
    for (int n = kSilentFrom + 1; n < kSilentTo; ++n) EXPECT_TRUE(levels.silent[size_t(n)]) << c.name << " frame " << n;
    for (int n = 2; n < frames - 2; ++n) {
      if (n >= kSilentFrom - 1 && n <= kSilentTo + 1) continue;
      EXPECT_FALSE(levels.silent[size_t(n)]) << c.name << " frame " << n << " " << levels.loudness[size_t(n)];
      EXPECT_NEAR(levels.loudness[size_t(n)], -9.0f, 1.0f) << c.name << " frame " << n;
    }
    if (file.extension() == ".ts") ExpectSameAsPlain(file, levels, 1);
  }

  // A transport stream read in parts side by side gives the levels of one reader, and so does
  // one reader that is told to hurry and hands the rest of the file on to another. Noise
  // makes the pictures large, so that each part starts with a seek well inside the file.
  for (const char* codec : {"mp2", "ac3"}) {
    const fs::path file = dir / (std::string("noisy-") + codec + ".ts");
    ASSERT_EQ(RunCommand(kFfmpeg + kTonedClip + "-vf noise=alls=40:allf=t -c:v mpeg2video -q:v 8 -c:a " + codec +
                         " -f mpegts " + ShellQuoted(file)),
              0);
    AudioLevels one, three, hurried;
    int frames = 0;
    ASSERT_EQ(Measure(file, &one, &frames, 1), AudioOutcome::Measured);
    ASSERT_EQ(Measure(file, &three, &frames, 3), AudioOutcome::Measured);
    const std::atomic<int> hurry{2};
    ASSERT_EQ(Measure(file, &hurried, &frames, 0, true, &hurry), AudioOutcome::Measured);
    EXPECT_EQ(hurried.readers, 2) << file;
    const std::string name = file.filename().string();
    for (const AudioLevels* other : {&three, &hurried}) {
      ASSERT_EQ(other->loudness.size(), one.loudness.size());
      for (size_t n = 0; n < one.loudness.size(); ++n)
        EXPECT_NEAR(other->loudness[n], one.loudness[n], 0.01f) << name << " frame " << n;
      EXPECT_EQ(other->silent, one.silent) << name;
    }
    // Without being told to hurry, that reader stays alone: the bits of one reader.
    const std::atomic<int> calm{0};
    AudioLevels alone;
    ASSERT_EQ(Measure(file, &alone, &frames, 0, true, &calm), AudioOutcome::Measured);
    EXPECT_EQ(alone.readers, 1) << file;
    EXPECT_EQ(std::memcmp(alone.loudness.data(), one.loudness.data(), one.loudness.size() * sizeof(float)), 0) << name;
    ExpectSameAsPlain(file, three, 3);
  }

  // Where the filtered view could differ from the demuxer's, the filter gives up and the
  // part is read plainly: the PMT changes halfway (the second recording's audio on another
  // PID), or bytes that are no packet lie between two.
  const std::string first = ReadFileText(dir / "mp2.ts"), other = ReadFileText(dir / "pids.ts");
  WriteFileText(dir / "pmt-change.ts", first + other);
  WriteFileText(dir / "junk.ts", first.substr(0, first.size() / 188 / 2 * 188) + std::string(100, '\x47') +
                                     first.substr(first.size() / 188 / 2 * 188));
  for (const char* name : {"pmt-change.ts", "junk.ts"}) {
    for (int parts : {1, 3}) {
      AudioLevels filtered;
      int frames = 0;
      ASSERT_EQ(Measure(dir / name, &filtered, &frames, parts), AudioOutcome::Measured) << name;
      ExpectSameAsPlain(dir / name, filtered, parts);
    }
  }

  // Two recordings joined byte for byte: the second's timestamps start again from those of
  // the first, 4 s back. The silence of each lands on its own frames.
  const fs::path joined = dir / "joined.ts";
  WriteFileText(joined, ReadFileText(dir / "mp2.ts") + ReadFileText(dir / "mp2.ts"));
  AudioLevels levels;
  int frames = 0;
  ASSERT_EQ(Measure(joined, &levels, &frames), AudioOutcome::Measured);
  ASSERT_EQ(frames, 200);
  for (int n = 0; n < frames; ++n) {
    const int local = n % 100;
    const bool inside = local > kSilentFrom && local < kSilentTo;
    const bool outside = local < kSilentFrom - 1 || local > kSilentTo + 1;
    if (inside || outside) {
      EXPECT_EQ(levels.silent[size_t(n)], inside ? 1 : 0) << "frame " << n;
    }
  }
}

// The whole run on a synthetic recording with breaks, silent gaps between all spots and
// programme pauses: the silent frames are those the synthesizer planned, to within the frame
// at each edge that its sound closes over, and go to the debug file "silence" beside
// "blackframes"; a script that is the recording's plain source gives the same. A recording
// without audio, a script that is more than a source, and a run with analyzeaudio=0 run
// through with neutral values.
TEST(AudioLevels, WholeRunSilenceAsPlannedAndNeutralWithoutAudio) {
  const fs::path dir = ScratchDir("audio-run");
  for (const char* clf : {"logo.clf", "nologo.clf"}) fs::copy_file(SourceDir() / "data" / clf, dir / clf);
  const std::string synth = ShellQuoted(ToolPath("vantrel-synth")) +
                            " --format sd --minutes 1.5 --breaks 1 --break-min 40 --break-max 40 --silence all"
                            " --pauses 4 --seed 5 ";
  ASSERT_EQ(RunCommand(synth + "--out " + ShellQuoted(dir / "show.ts") + " > /dev/null 2>&1"), 0);
  ASSERT_EQ(RunCommand(synth + "--dry-run > " + ShellQuoted(dir / "plan.txt") + " 2>&1"), 0);
  ASSERT_EQ(RunCommand(kFfmpeg + "-f lavfi -i testsrc2=size=320x240:rate=25:duration=8 -c:v mpeg2video -f mpegts " +
                       ShellQuoted(dir / "mute.ts")),
            0);
  WriteFileText(dir / "debug.ini", "debugoutput=1\n");
  WriteFileText(dir / "off.ini", "debugoutput=1\nanalyzeaudio=0\n");
  const std::string vantrel = ShellQuoted(BinaryDir() / "app" / "vantrel") + " ";

  const ToolResult run = RunIn(dir, vantrel + "--ini debug.ini show.ts");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("audio"), std::string::npos) << run.out;
  std::set<int> silent, planned, edges;
  std::istringstream silence(ReadFileText(dir / "show.silence")), plan(ReadFileText(dir / "plan.txt"));
  for (int n; silence >> n;) silent.insert(n);
  for (std::string line; std::getline(plan, line);) {
    int first = 0, last = -1;
    if (std::sscanf(line.c_str(), "silence: %d - %d", &first, &last) != 2) continue;
    for (int n = first; n <= last; ++n) planned.insert(n);
    edges.insert(first);
  }
  ASSERT_GE(edges.size(), 4u);
  EXPECT_TRUE(fs::exists(dir / "show.blackframes"));
  for (int n : planned) EXPECT_TRUE(silent.count(n) || edges.count(n)) << "planned silent frame " << n;
  for (int n : silent) EXPECT_TRUE(planned.count(n)) << "frame " << n << " silent, not planned";

  // A script that is the plain source of the recording reads its audio; one that trims it
  // does not.
  WriteFileText(dir / "plain.avs", "DirectShowSource(\"show.ts\")\n");
  WriteFileText(dir / "trimmed.avs", "DirectShowSource(\"show.ts\").Trim(0, 999)\n");
  const struct {
    const char* args;
    const char* notice;  // expected on standard output, "" none
  } cases[] = {
      {"--ini debug.ini plain.avs", ""},
      {"--ini debug.ini trimmed.avs", "audio not analysed: the script is not the plain source of one recording\n"},
      {"--ini debug.ini mute.ts", "no audio in the recording: silence and loudness not used\n"},
      {"--ini off.ini -o off show.ts", ""},
  };
  fs::create_directories(dir / "off");
  for (const auto& c : cases) {
    const ToolResult r = RunIn(dir, vantrel + c.args);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
    const size_t at = r.out.find(*c.notice ? c.notice : "audio");
    EXPECT_EQ(at != std::string::npos, *c.notice != 0) << c.args << "\n" << r.out;
    // The notice keeps its place on the console, right after the shot pass, although the
    // levels are only collected for the decision.
    if (*c.notice) {
      EXPECT_LT(at, r.out.find("analyzing shot frequency")) << c.args << "\n" << r.out;
    }
  }
  EXPECT_EQ(ReadFileText(dir / "plain.silence"), ReadFileText(dir / "show.silence"));
  EXPECT_FALSE(fs::exists(dir / "trimmed.silence"));
  EXPECT_TRUE(fs::exists(dir / "mute.blackframes"));
  EXPECT_FALSE(fs::exists(dir / "mute.silence"));
  EXPECT_TRUE(fs::exists(dir / "off" / "show.blackframes"));
  EXPECT_FALSE(fs::exists(dir / "off" / "show.silence"));
}
