// End-to-end checks of vantrel-synth through the built executable, read back with ffprobe
// and ffmpeg.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int status;
  std::string output;
};

RunResult Shell(const fs::path& dir, const std::string& command) {
  int status = RunCommand("cd '" + dir.string() + "' && " + command + " > run.txt 2>&1");
  return {status, ReadFileText(dir / "run.txt")};
}

RunResult Synth(const fs::path& dir, const std::string& args) {
  std::string command = "'";
  command += (BinaryDir() / "tools" / "vantrel-synth").string();
  command += "' ";
  command += args;
  return Shell(dir, command);
}

// ffprobe's "key=value" lines for one stream.
std::string Probe(const fs::path& dir, const std::string& file, const std::string& stream, const std::string& entries) {
  return Shell(dir, "ffprobe -v error -count_frames -select_streams " + stream + " -show_entries stream=" + entries +
                      " -of default=noprint_wrappers=1 '" + file + "'")
      .output;
}

int FramesLine(const std::string& output) {
  size_t at = output.rfind("frames: ");
  return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 8);
}

std::vector<std::pair<int, int>> ReadTruth(const fs::path& path) {
  std::vector<std::pair<int, int>> breaks;
  std::istringstream in(ReadFileText(path));
  std::string line;
  while (std::getline(in, line)) {
    int first = -1, last = -1;
    char tail = 0;
    if (std::sscanf(line.c_str(), "%d - %d%c", &first, &last, &tail) != 2) {
      ADD_FAILURE() << "truth line does not parse: '" << line << "'";
      continue;
    }
    breaks.emplace_back(first, last);
  }
  return breaks;
}

// Mean luma of one decoded frame, from the decoder's own 4:2:0 planes (a conversion to grey
// would stretch the range).
double MeanLuma(const fs::path& dir, const std::string& file, int frame) {
  Shell(dir, "ffmpeg -v error -y -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(frame) +
                 ")' -vframes 1 -f rawvideo -pix_fmt yuv420p frame.yuv");
  std::string yuv = ReadFileText(dir / "frame.yuv");
  size_t lumaBytes = yuv.size() * 2 / 3;
  if (lumaBytes == 0) return -1;
  double sum = 0;
  for (size_t i = 0; i < lumaBytes; ++i) sum += static_cast<unsigned char>(yuv[i]);
  return sum / lumaBytes;
}

struct FormatCase {
  const char* format;
  const char* video;
  const char* size;
  const char* audio;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.format; }

class SynthFormat : public ::testing::TestWithParam<FormatCase> {};

// A short recording with one break: the streams are what a DVB recording of the format
// carries, decode without a single error, and the truth names black frames at both edges
// of the break with programme just outside.
TEST_P(SynthFormat, WritesReadableRecordingWithExactTruth) {
  const FormatCase& c = GetParam();
  auto dir = ScratchDir(std::string("synth-format-") + c.format);
  RunResult r = Synth(dir, std::string("--format ") + c.format +
                               " --out rec.ts --seed 3 --minutes 0.4 --breaks 1 --shots rec.shots");
  ASSERT_EQ(r.status, 0) << r.output;
  int frames = FramesLine(r.output);
  EXPECT_EQ(frames, 600) << r.output;

  std::string video = Probe(dir, "rec.ts", "v", "codec_name,width,height,nb_read_frames");
  EXPECT_NE(video.find(std::string("codec_name=") + c.video), std::string::npos) << video;
  EXPECT_NE(video.find(c.size), std::string::npos) << video;
  EXPECT_NE(video.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << video;
  std::string audio = Probe(dir, "rec.ts", "a", "codec_name,sample_rate,channels");
  EXPECT_NE(audio.find(std::string("codec_name=") + c.audio), std::string::npos) << audio;
  EXPECT_NE(audio.find("sample_rate=48000"), std::string::npos) << audio;
  EXPECT_NE(audio.find("channels=2"), std::string::npos) << audio;
  RunResult decode = Shell(dir, "ffmpeg -v error -i rec.ts -f null -");
  EXPECT_EQ(decode.status, 0);
  EXPECT_EQ(decode.output, "");

  ASSERT_TRUE(fs::exists(dir / "rec.truth"));
  auto breaks = ReadTruth(dir / "rec.truth");
  ASSERT_EQ(breaks.size(), 1u) << ReadFileText(dir / "rec.truth");
  auto [first, last] = breaks[0];
  EXPECT_GT(first, 0);
  EXPECT_LT(last, frames - 1);
  EXPECT_GE(last - first, 249);
  EXPECT_NEAR(MeanLuma(dir, "rec.ts", first), 16.0, 1.5);
  EXPECT_NEAR(MeanLuma(dir, "rec.ts", last), 16.0, 1.5);
  EXPECT_GT(MeanLuma(dir, "rec.ts", first - 1), 25.0);
  EXPECT_GT(MeanLuma(dir, "rec.ts", last + 1), 25.0);
  EXPECT_FALSE(fs::exists(dir / "rec.ts.part"));

  // The shot list covers every frame once, and the break opens and closes with black.
  std::istringstream shots(ReadFileText(dir / "rec.shots"));
  std::string line;
  int next = 0;
  while (std::getline(shots, line)) {
    int a = -1, b = -1;
    char kind[32] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%d - %d %31s", &a, &b, kind), 3) << line;
    EXPECT_EQ(a, next) << line;
    EXPECT_LE(a, b) << line;
    bool inBreak = a >= first && b <= last;
    EXPECT_TRUE(inBreak || b < first || a > last) << "shot straddles the break edge: " << line;
    if (a == first || b == last) {
      EXPECT_STREQ(kind, "break-black") << line;
    }
    if (!inBreak) {
      EXPECT_STREQ(kind, "programme") << line;
    }
    next = b + 1;
  }
  EXPECT_EQ(next, frames);
}

INSTANTIATE_TEST_SUITE_P(Formats, SynthFormat,
                         ::testing::Values(FormatCase{"sd", "mpeg2video", "width=720\nheight=576", "mp2"},
                                           FormatCase{"hd", "h264", "width=1920\nheight=1080", "aac"}),
                         [](const auto& info) { return std::string(info.param.format); });

// The same seed and knobs give the same bytes, run after run; another seed does not.
TEST(Synth, SameSeedGivesIdenticalFiles) {
  auto dir = ScratchDir("synth-determinism");
  for (const char* format : {"sd", "hd"}) {
    std::string args = std::string("--format ") + format + " --minutes 0.12 --profile random";
    ASSERT_EQ(Synth(dir, args + " --seed 11 --out a.ts").status, 0);
    ASSERT_EQ(Synth(dir, args + " --seed 11 --out b.ts").status, 0);
    ASSERT_EQ(Synth(dir, args + " --seed 12 --out c.ts").status, 0);
    std::string a = ReadFileText(dir / "a.ts");
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == ReadFileText(dir / "b.ts")) << format;
    EXPECT_FALSE(a == ReadFileText(dir / "c.ts")) << format;
    EXPECT_EQ(ReadFileText(dir / "a.truth"), ReadFileText(dir / "b.truth"));
  }
}

// Plans drawn from many seeds and lengths keep what the detector's interval rules rely on:
// breaks in order, at least 10 s long, at least 45 s of programme between them and some
// programme at both ends.
TEST(Synth, RandomPlansKeepBreaksApartAndInside) {
  auto dir = ScratchDir("synth-plans");
  const double minutes[] = {1, 2.5, 7.5, 20, 45, 90};
  for (int seed = 1; seed <= 36; ++seed) {
    double m = minutes[seed % 6];
    std::string args = "--dry-run --profile random --seed " + std::to_string(seed) + " --minutes " + std::to_string(m);
    SCOPED_TRACE(args);
    RunResult r = Synth(dir, args);
    ASSERT_EQ(r.status, 0) << r.output;
    int frames = FramesLine(r.output);
    EXPECT_EQ(frames, static_cast<int>(std::lround(m * 1500)));
    std::istringstream out(r.output);
    std::string line;
    int previousLast = -1, count = 0;
    while (std::getline(out, line)) {
      int first = -1, last = -1;
      if (std::sscanf(line.c_str(), "break: %d - %d", &first, &last) != 2) continue;
      ++count;
      EXPECT_GE(last - first + 1, 250) << line;
      EXPECT_GE(first, previousLast < 0 ? 125 : previousLast + 1 + 1125) << line;
      previousLast = last;
    }
    EXPECT_LE(previousLast, frames - 1 - 125);
    EXPECT_EQ(count == 0, m < 2) << r.output;
  }
}

// Knob combinations that take other paths through the planner and renderer: each writes a
// recording with the promised frame count, decodable, with a truth inside the recording.
TEST(Synth, KnobCombinationsWriteValidRecordings) {
  auto dir = ScratchDir("synth-knobs");
  ASSERT_EQ(Shell(dir, "mkdir photos && ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 photos/a.png"
                     " && ffmpeg -v error -f lavfi -i mandelbrot=size=200x300 -frames:v 1 photos/b.jpg"
                     " && echo 'not a picture' > photos/c.txt")
                .status,
            0);
  const char* cases[] = {
      "--minutes 0.1",  // short: no break
      "--minutes 0.4 --breaks 1 --bars letterbox --logo-style emblem --logo-corner br --black mixed --dark 0.5",
      "--minutes 0.4 --breaks 1 --bars pillarbox --logo-style outline --logo-corner tr --no-black --fast-cuts 1",
      "--minutes 0.5 --breaks 1 --no-logo --black-dips --preroll 8 --postroll 8 --logo-fade 1",
      "--minutes 0.4 --breaks 1 --logo-in-spots --logo-size 0.12 --logo-opacity 0.8 --photos photos",
      "--minutes 0.4 --profile random --seed 5",
      "--minutes 0.4 --breaks 1 --captions 1 --ticker --logo-box --logo-opacity 0.3 --bars pillarbox "
      "--logo-in-picture --spot-framing --photos photos",
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    RunResult r = Synth(dir, std::string(args) + " --out k.ts --truth k.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    int frames = FramesLine(r.output);
    std::string video = Probe(dir, "k.ts", "v", "nb_read_frames");
    EXPECT_NE(video.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << video;
    EXPECT_EQ(Shell(dir, "ffmpeg -v error -i k.ts -f null -").output, "");
    int previousLast = -1;
    for (auto [first, last] : ReadTruth(dir / "k.txt")) {
      EXPECT_GT(first, previousLast);
      EXPECT_LE(first, last);
      EXPECT_LT(last, frames);
      previousLast = last;
    }
    if (std::string(args) == "--minutes 0.1") {
      EXPECT_EQ(ReadFileText(dir / "k.txt"), "");
    }
  }
}

// The logo picture: a PGM of the frame's size whose set pixels form the drawn logo, in its
// corner, on the bar or inside the picture as asked; all 0 without a logo.
TEST(Synth, LogoMaskPictureShowsWhereTheLogoIs) {
  auto dir = ScratchDir("synth-logo-mask");
  struct Case {
    const char* args;
    bool logo;
    int minX, maxX;  // the logo's columns must lie within these (SD, pillarbox bars of 90)
    bool top;
  };
  const Case cases[] = {
      {"--logo-corner tl", true, 0, 359, true},
      {"--logo-corner br --logo-box", true, 360, 719, false},
      {"--logo-corner tl --bars pillarbox", true, 0, 89, true},
      {"--logo-corner tr --bars pillarbox --logo-in-picture", true, 360, 629, true},
      {"--no-logo", false, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    RunResult r = Synth(dir, std::string("--minutes 0.05 --logo-size 0.06 ") + c.args + " --out m.ts --logo-mask m.pgm");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string pgm = ReadFileText(dir / "m.pgm");
    const std::string header = "P5\n720 576\n255\n";
    ASSERT_EQ(pgm.substr(0, header.size()), header);
    ASSERT_EQ(pgm.size(), header.size() + 720u * 576u);
    int x0 = 720, x1 = -1, y0 = 576, y1 = -1;
    for (int y = 0; y < 576; ++y)
      for (int x = 0; x < 720; ++x)
        if (pgm[header.size() + size_t(y) * 720 + x] != 0) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (!c.logo) {
      EXPECT_EQ(x1, -1);
      continue;
    }
    ASSERT_GE(x1, 0);
    EXPECT_GE(x0, c.minX);
    EXPECT_LE(x1, c.maxX);
    EXPECT_EQ(y1 < 288, c.top) << y0 << ".." << y1;
  }
}

using Runs = std::vector<std::pair<int, int>>;

// The "NAME: first - last" lines of vantrel-synth's output.
Runs Lines(const std::string& output, const char* name) {
  Runs runs;
  std::istringstream in(output);
  std::string line, format = std::string(name) + ": %d - %d";
  while (std::getline(in, line)) {
    int first = -1, last = -1;
    if (std::sscanf(line.c_str(), format.c_str(), &first, &last) == 2) runs.emplace_back(first, last);
  }
  return runs;
}

// Runs of frames whose decoded sound lies below -72 dBFS (RMS over the frame's 1920 samples).
// Silent frames of the recording carry room tone at about -80 dBFS; the quietest sound
// elsewhere, between a speaker's phrases, about -65 dBFS.
Runs DecodedSilences(const fs::path& dir, const std::string& file) {
  Shell(dir, "ffmpeg -v error -y -i '" + file + "' -map 0:a -ac 1 -ar 48000 -f f32le sound.raw");
  std::string raw = ReadFileText(dir / "sound.raw");
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  Runs runs;
  constexpr size_t kFrame = 1920;
  for (size_t f = 0; (f + 1) * kFrame <= samples.size(); ++f) {
    double sum = 0;
    for (size_t i = f * kFrame; i < (f + 1) * kFrame; ++i) sum += double(samples[i]) * samples[i];
    if (10 * std::log10(sum / kFrame + 1e-20) >= -72) continue;
    int frame = static_cast<int>(f);
    if (!runs.empty() && runs.back().second == frame - 1) runs.back().second = frame;
    else runs.emplace_back(frame, frame);
  }
  return runs;
}

// Silence falls where the knobs ask and nowhere else: the decoded sound's silent runs are
// the planned ones, black frames and silence come apart, and programme silences appear only
// where pauses or dips are asked. The samples are read from the audio's first timestamp,
// which lies one encoder delay (up to 1024 samples) before the video's, so a run's edge may
// fall a frame late.
TEST(Synth, SilenceFallsWhereAskedAndNowhereElse) {
  auto dir = ScratchDir("synth-silence");
  enum Where { Nowhere, BreakOnly, Anywhere };
  struct Case {
    const char* args;
    Where where;
    bool silentBlack;   // every black frame of a break is silent
    int blackPerBreak;  // break-black shots in each break; -1: any number
  };
  const Case cases[] = {
      {"--black all", BreakOnly, true, -1},  // the channel's habit of old: silent exactly where black
      {"--black all --silence none", Nowhere, false, -1},
      {"--black none --silence all", BreakOnly, false, 0},
      {"--black edges --silence mixed --seed 4", BreakOnly, false, 2},
      {"--black start --silence all --pauses 6 --black-dips", Anywhere, true, 1},
      {"--black none --silence none --fast-cuts 1 --pauses 6", Nowhere, false, 0},  // a music show
      {"--black mixed --silence mixed --pauses 8 --spot-gain 6 --format hd --minutes 0.4", Anywhere, false, -1},
  };
  for (const Case& c : cases) {
    std::string args = std::string("--minutes 0.6 --breaks 1 ") + c.args;
    SCOPED_TRACE(args);
    RunResult plan = Synth(dir, args + " --dry-run");
    ASSERT_EQ(plan.status, 0) << plan.output;
    Runs breaks = Lines(plan.output, "break"), planned = Lines(plan.output, "silence");
    ASSERT_EQ(breaks.size(), 1u);
    auto [first, last] = breaks[0];
    RunResult r = Synth(dir, args + " --out s.ts --shots s.shots");
    ASSERT_EQ(r.status, 0) << r.output;

    Runs decoded = DecodedSilences(dir, "s.ts");
    ASSERT_EQ(decoded.size(), planned.size()) << plan.output;
    for (size_t i = 0; i < planned.size(); ++i) {
      EXPECT_NEAR(decoded[i].first, planned[i].first, 1) << i;
      EXPECT_NEAR(decoded[i].second, planned[i].second, 1) << i;
    }
    bool outside = false;
    for (auto [a, b] : planned) outside = outside || b < first || a > last;
    EXPECT_EQ(planned.empty(), c.where == Nowhere);
    EXPECT_EQ(outside, c.where == Anywhere);

    // Black frames of the break, and whether their sound is silent.
    std::istringstream shots(ReadFileText(dir / "s.shots"));
    std::string line;
    int blackShots = 0, blackFrames = 0, silentBlack = 0;
    auto silent = [&](int frame) {
      for (auto [a, b] : planned)
        if (frame >= a && frame <= b) return true;
      return false;
    };
    while (std::getline(shots, line)) {
      int a = -1, b = -1;
      char kind[32] = {};
      if (std::sscanf(line.c_str(), "%d - %d %31s", &a, &b, kind) != 3 || std::string(kind) != "break-black") continue;
      ++blackShots;
      for (int f = a; f <= b; ++f) blackFrames++, silentBlack += silent(f);
      if (std::string(c.args).find("--black start") != std::string::npos) {
        EXPECT_EQ(a, first);
        EXPECT_GE(b - a + 1, 25);
        EXPECT_LE(b - a + 1, 75);
      }
    }
    if (c.blackPerBreak >= 0) {
      EXPECT_EQ(blackShots, c.blackPerBreak);
    }
    if (c.silentBlack) {
      EXPECT_EQ(silentBlack, blackFrames);
    }
    if (c.where == Nowhere) {
      EXPECT_EQ(silentBlack, 0);
    }
  }
}

// Spots last 10, 15, 20, 30, 45 or 60 s, within a frame, 30 and 20 s the most common; a
// promo fills what is left; spots and promos lie inside the breaks, in order.
// --spot-length makes every spot one length.
TEST(Synth, SpotsHaveBroadcastLengths) {
  auto dir = ScratchDir("synth-spots");
  std::map<int, int> count;  // seconds -> spots
  for (int seed = 1; seed <= 12; ++seed) {
    for (const char* knobs : {"--profile random", "--spot-length 15"}) {
      std::string args = std::string("--dry-run --minutes 30 --seed ") + std::to_string(seed) + " " + knobs;
      SCOPED_TRACE(args);
      RunResult r = Synth(dir, args);
      ASSERT_EQ(r.status, 0) << r.output;
      Runs breaks = Lines(r.output, "break"), spots = Lines(r.output, "spot"), promos = Lines(r.output, "promo");
      EXPECT_LE(promos.size(), breaks.size());
      EXPECT_GT(spots.size(), breaks.size());
      Runs all = spots;
      all.insert(all.end(), promos.begin(), promos.end());
      std::sort(all.begin(), all.end());
      for (size_t i = 0; i < all.size(); ++i) {
        if (i > 0) {
          EXPECT_GT(all[i].first, all[i - 1].second);
        }
        bool inside = false;
        for (auto [a, b] : breaks) inside = inside || (all[i].first >= a && all[i].second <= b);
        EXPECT_TRUE(inside) << all[i].first;
      }
      for (auto [a, b] : spots) {
        int frames = b - a + 1, seconds = (frames + 12) / 25;
        EXPECT_LE(frames - seconds * 25, 1) << a;
        if (std::string(knobs) == "--spot-length 15") {
          EXPECT_EQ(seconds, 15) << a;
        } else {
          EXPECT_TRUE(seconds == 10 || seconds == 15 || seconds == 20 || seconds == 30 || seconds == 45 || seconds == 60)
              << a << " - " << b;
          ++count[seconds];
        }
      }
    }
  }
  for (int seconds : {10, 15, 45, 60}) {
    EXPECT_GT(count[seconds], 0) << seconds;
    EXPECT_LT(count[seconds], count[20]) << seconds;
  }
  EXPECT_GT(count[30], count[20]);
}

// The new knobs leave the breaks where they were for seeds planned before they came.
TEST(Synth, BreaksOfEarlierSeedsStayPut) {
  auto dir = ScratchDir("synth-stable");
  struct Case {
    const char* args;
    const char* breaks;
  } cases[] = {
      {"--seed 7 --minutes 30", "6666 - 11438 21468 - 25588 35754 - 41753 "},
      {"--profile random --seed 9 --minutes 40", "12698 - 17667 28880 - 33587 44386 - 48234 "},
      {"--profile random --seed 23 --minutes 15 --format hd", "7601 - 12309 "},
      {"--seed 7 --minutes 30 --silence mixed --pauses 5 --spot-length 20 --black start --spot-gain 4",
       "6666 - 11438 21468 - 25588 35754 - 41753 "},
  };
  for (const Case& c : cases) {
    RunResult r = Synth(dir, std::string("--dry-run ") + c.args);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string breaks;
    for (auto [a, b] : Lines(r.output, "break")) breaks += std::to_string(a) + " - " + std::to_string(b) + " ";
    EXPECT_EQ(breaks, c.breaks) << c.args;
  }
  // The drawn profile names the new knobs.
  RunResult drawn = Synth(dir, "--dry-run --profile random --seed 9");
  for (const char* knob : {" --silence ", " --pauses ", " --spot-gain "})
    EXPECT_NE(drawn.output.find(knob), std::string::npos) << knob << "\n" << drawn.output;
}

// Bad options end with status 2, a message naming the problem, and no file written.
TEST(Synth, BadOptionsAreRejected) {
  auto dir = ScratchDir("synth-options");
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"--minutes 1", "missing --out"},
      {"--out x.ts --minutes", "--minutes needs a value"},
      {"--out x.ts --minutes ten", "bad value 'ten' for --minutes"},
      {"--out x.ts --minutes 0", "bad value '0' for --minutes"},
      {"--out x.ts --format vhs", "expected one of sd|hd"},
      {"--out x.ts --seed -1", "bad value '-1' for --seed"},
      {"--out x.ts --breaks 1.5", "bad value '1.5' for --breaks"},
      {"--out x.ts --colour red", "unknown option '--colour'"},
      {"--out x.ts --no-logo=1", "--no-logo takes no value"},
      {"--out x.ts extra", "unexpected argument 'extra'"},
      {"--out x.ts --break-min 200 --break-max 100", "--break-min is greater than --break-max"},
      {"--out x.ts --minutes 0.5 --breaks 3", "3 break(s) do not fit into 0.5 minute(s)"},
      {"--out x.ts --truth x.ts", "must name different files"},
      {"--out x.ts --shots x.truth", "must name different files"},
      {"--out x.ts --truth ./x.ts", "must name different files"},
      {"--out x.ts --logo-mask sub/../x.truth", "must name different files"},
      {"--out x.ts --photos missing-folder", "cannot read the folder"},
      {"--out x.ts --silence loud", "expected one of black|all|mixed|none"},
      {"--out x.ts --spot-length 0", "bad value '0' for --spot-length"},
      {"--out no-such-dir/x.ts --minutes 0.05", "cannot create"},
  };
  for (const Case& c : cases) {
    RunResult r = Synth(dir, c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "run.txt") << "left behind: " << entry.path();

  RunResult help = Synth(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("usage: vantrel-synth --out FILE.ts", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("A break starts with the first of the black"), std::string::npos);
}

// Files appear only when every one is complete: a run that fails late leaves no file and
// keeps what was there, and the new files are made under names of their own, so that a link
// planted where a temporary might be looked for is never written through.
TEST(Synth, WritesEveryFileWholeOrNone) {
  auto dir = ScratchDir("synth-whole-or-none");
  std::ofstream(dir / "victim") << "victim\n";
  fs::create_symlink("victim", dir / "rec.ts.part");
  fs::create_symlink("victim", dir / "rec.truth.part");
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename() != "run.txt") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return testing::PrintToString(names);
  };
  const std::string planted = listing();

  // The shot list cannot be made once the recording is done.
  RunResult failed = Synth(dir, "--out rec.ts --minutes 0.05 --shots missing/rec.shots");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.output.find("cannot create 'missing/rec.shots'"), std::string::npos) << failed.output;
  EXPECT_EQ(listing(), planted);

  ASSERT_EQ(Synth(dir, "--out rec.ts --minutes 0.05 --shots rec.shots").status, 0);
  EXPECT_EQ(ReadFileText(dir / "victim"), "victim\n");
  EXPECT_TRUE(fs::is_symlink(dir / "rec.ts.part"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "rec.ts")));
  const std::string recording = ReadFileText(dir / "rec.ts");
  EXPECT_GT(recording.size(), 100000u);
  EXPECT_EQ(ReadFileText(dir / "rec.truth"), "");

  // A later failing run leaves the earlier files as they were.
  EXPECT_EQ(Synth(dir, "--out rec.ts --minutes 0.05 --seed 2 --logo-mask missing/rec.pgm").status, 1);
  EXPECT_TRUE(ReadFileText(dir / "rec.ts") == recording);
  EXPECT_EQ(listing(), "{ \"rec.shots\", \"rec.truth\", \"rec.truth.part\", \"rec.ts\", \"rec.ts.part\", \"victim\" }");
}

}  // namespace
