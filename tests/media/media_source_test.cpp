// Media source over libavformat/libavcodec: frame counts equal to what the decoder outputs
// (ffprobe -count_frames), pictures equal to ffmpeg's own decode, and random access equal to
// sequential access at several decoder thread counts. Recordings are made at test time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "platform/MediaIndex.h"
#include "platform/MediaSource.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

uint64_t Hash(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::string Quote(const fs::path& p) {
  std::string quoted = p.string();
  quoted.insert(quoted.begin(), '\'');
  quoted.push_back('\'');
  return quoted;
}

const std::string kFfmpeg = "ffmpeg -v error -nostdin -y ";
std::string TestSource(const std::string& size, double seconds, const std::string& rate = "25") {
  return "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + " -t " + std::to_string(seconds) + " ";
}
const std::string kMpeg2 = "-c:v mpeg2video -g 12 -bf 2 -b:v 2M ";
const std::string kX264 = "-c:v libx264 -preset ultrafast -crf 32 -bf 3 -g 25 -x264-params open-gop=1:b-adapt=0 -pix_fmt yuv420p ";

bool Make(const fs::path& out, const std::string& args) {
  return RunCommand(kFfmpeg + args + Quote(out)) == 0;
}

std::string Bytes(const fs::path& p) { return ReadFileText(p); }
bool WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

// Keeps the TS packets from `fraction` of the file on: the recording starts inside a GOP.
bool CutTsStart(const fs::path& in, const fs::path& out, double fraction) {
  std::string b = Bytes(in);
  size_t at = size_t(double(b.size() / 188) * fraction) * 188;
  return !b.empty() && WriteBytes(out, b.substr(at));
}

// Soft telecine as film broadcasts carry it: 23.976 coded pictures per second whose repeat-
// first-field flags make a 29.97 frames-per-second display. ffmpeg's encoder sets no such flags,
// so they are written into its elementary stream: the sequence becomes interlaced at 30000/1001
// and the pictures take the 3:2 pattern of top-field-first and repeat-first-field flags.
std::string SoftTelecine(std::string es) {
  int picture = 0;
  for (size_t i = 0; i + 8 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    uint8_t code = uint8_t(es[i + 3]);
    char* d = &es[i + 4];
    if (code == 0xB3) {
      d[3] = char((d[3] & 0xF0) | 4);  // frame_rate_code 30000/1001
    } else if (code == 0xB5 && (uint8_t(d[0]) >> 4) == 1) {
      d[1] = char(d[1] & ~0x08);  // progressive_sequence = 0
    } else if (code == 0xB5 && (uint8_t(d[0]) >> 4) == 8) {
      static const uint8_t kPattern[4] = {0x82, 0x00, 0x02, 0x80};  // top_field_first, repeat_first_field
      d[3] = char((d[3] & ~0x82) | kPattern[picture++ % 4]);
      d[4] = char(d[4] | 0x80);  // progressive_frame
    }
  }
  return es;
}

// A recording made by a shell command in its folder; returns the recording's path or "".
struct Recording {
  const char* name;
  std::function<fs::path(const fs::path& dir)> make;
  bool sameAsFfmpeg = true;  // pictures compared with the ffmpeg tool's decode
  const char* rate = "25/1";  // of the coded pictures
};

fs::path Plain(const fs::path& dir, const char* file, const std::string& args) {
  fs::path out = dir / file;
  return Make(out, args) ? out : fs::path();
}

const Recording kRecordings[] = {
    {"Mpeg2Ts576iOpenGop",
     [](const fs::path& d) {
       return Plain(d, "a.ts", TestSource("720x576", 4) + kMpeg2 + "-flags +ilme+ildct -top 1 -f mpegts ");
     }},
    {"H264Ts1080iOpenGop",
     [](const fs::path& d) {
       return Plain(d, "a.ts", TestSource("1920x1080", 2) + kX264 + "-flags +ildct+ilme -f mpegts ");
     }},
    {"H264Ts1080pOpenGop",
     [](const fs::path& d) { return Plain(d, "a.ts", TestSource("1920x1080", 2) + kX264 + "-f mpegts "); }},
    {"HevcMkv",
     [](const fs::path& d) {
       return Plain(d, "a.mkv",
                    TestSource("320x240", 3) +
                        "-c:v libx265 -preset ultrafast -x265-params bframes=3:keyint=25:open-gop=1:log-level=error ");
     }},
    {"H264Mp4BFrames",
     [](const fs::path& d) { return Plain(d, "a.mp4", TestSource("320x240", 4) + kX264); }},
    {"Mpeg4Avi",
     [](const fs::path& d) { return Plain(d, "a.avi", TestSource("320x240", 3) + "-c:v mpeg4 -bf 0 -g 12 "); }},
    {"Mpeg4AviBFrames",
     [](const fs::path& d) { return Plain(d, "a.avi", TestSource("320x240", 3) + "-c:v mpeg4 -bf 2 -g 12 "); }},
    {"H264TsStartsMidGop",
     [](const fs::path& d) {
       fs::path full = Plain(d, "full.ts", TestSource("352x288", 4) + kX264 + "-f mpegts ");
       return !full.empty() && CutTsStart(full, d / "a.ts", 0.43) ? d / "a.ts" : fs::path();
     }},
    {"Mpeg2TsStartsMidGop",
     [](const fs::path& d) {
       fs::path full = Plain(d, "full.ts", TestSource("720x576", 4) + kMpeg2 + "-f mpegts ");
       return !full.empty() && CutTsStart(full, d / "a.ts", 0.37) ? d / "a.ts" : fs::path();
     }},
    {"Mpeg2TsTruncated",
     [](const fs::path& d) {
       fs::path full = Plain(d, "full.ts", TestSource("720x576", 3) + kMpeg2 + "-f mpegts ");
       std::string b = Bytes(full);
       return !b.empty() && WriteBytes(d / "a.ts", b.substr(0, b.size() * 7 / 10 + 77)) ? d / "a.ts" : fs::path();
     }},
    {"H264TsGarbageInside",
     [](const fs::path& d) {
       // 25 KB of the middle overwritten, as a reception fault leaves it.
       fs::path full = Plain(d, "full.ts", TestSource("352x288", 4) + kX264 + "-f mpegts ");
       std::string b = Bytes(full);
       std::mt19937 random(7);
       size_t at = b.size() / 2 + 1000;
       for (size_t i = at; i < at + 25000 && i < b.size(); ++i) b[i] = char(random());
       return !b.empty() && WriteBytes(d / "a.ts", b) ? d / "a.ts" : fs::path();
     }},
    {"Mpeg2TsSoftTelecine",
     [](const fs::path& d) {
       fs::path es = Plain(d, "film.m2v", TestSource("352x240", 3, "24000/1001") + kMpeg2 + "-f mpeg2video ");
       if (es.empty() || !WriteBytes(d / "telecined.m2v", SoftTelecine(Bytes(es)))) return fs::path();
       return Plain(d, "a.ts", "-fflags +genpts -i " + Quote(d / "telecined.m2v") + " -c copy -f mpegts ");
     },
     true, "24000/1001"},
    {"H264TsTimestampWrap",
     [](const fs::path& d) {
       // The 33-bit clock wraps (at 95443.7 s) in the middle of the recording.
       return Plain(d, "a.ts", TestSource("352x288", 3) + kX264 + "-output_ts_offset 95442.5 -f mpegts ");
     }},
    // Program and elementary streams: packets without timestamps, or several pictures in one
    // pack, are told apart by their decode order.
    {"Mpeg2ProgramStreamBFrames",
     [](const fs::path& d) { return Plain(d, "a.mpg", TestSource("352x288", 4) + kMpeg2 + "-f vob "); }},
    {"Mpeg1ElementaryStream",
     [](const fs::path& d) {
       return Plain(d, "a.m1v", TestSource("320x240", 4) + "-c:v mpeg1video -bf 2 -g 12 -q:v 4 -f mpeg1video ");
     }},
    {"Mpeg2ElementaryStream",
     [](const fs::path& d) { return Plain(d, "a.m2v", TestSource("352x288", 4) + kMpeg2 + "-f mpeg2video "); }},
    {"Mpeg2TsPictureSizeChanges",
     [](const fs::path& d) {
       // An SD/HD-like switch: two recordings joined byte by byte, the clock restarting.
       fs::path a = Plain(d, "1.ts", TestSource("352x288", 2) + kMpeg2 + "-f mpegts ");
       fs::path b = Plain(d, "2.ts", TestSource("480x360", 2) + kMpeg2 + "-f mpegts ");
       return !a.empty() && !b.empty() && WriteBytes(d / "a.ts", Bytes(a) + Bytes(b)) ? d / "a.ts" : fs::path();
     },
     false},
};

std::string Probe(const fs::path& file, const std::string& what) {
  std::string out = (file.parent_path() / "probe.txt").string();
  RunCommand("ffprobe -v error " + what + " -of csv=p=0 " + Quote(file) + " > '" + out + "'");
  return ReadFileText(out);
}
int ProbeFrameCount(const fs::path& file) {
  return std::atoi(Probe(file, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames").c_str());
}


MediaSourceOptions Quiet(int threads, MediaIndexPtr index = nullptr) {
  MediaSourceOptions o;
  o.decoderThreads = threads;
  o.useIndexCache = false;
  o.showProgress = false;
  o.index = std::move(index);
  return o;
}

std::vector<uint64_t> SequentialHashes(Clip& clip, std::vector<uint64_t>* lumaHashes) {
  std::vector<uint8_t> buf(ClipFrameSize(clip.Info()));
  std::vector<uint64_t> hashes;
  for (int i = 0; i < clip.Info().frameCount; ++i) {
    EXPECT_TRUE(clip.GetFrame(i, buf.data())) << i;
    hashes.push_back(Hash(buf.data(), buf.size()));
    lumaHashes->push_back(Hash(buf.data(), size_t(clip.Info().width) * size_t(clip.Info().height)));
  }
  return hashes;
}

// The luma plane the clip hands out in place, rows packed.
uint64_t LumaInPlaceHash(Clip& clip, int n) {
  const ClipInfo& info = clip.Info();
  const PlaneView plane = clip.LumaInPlace(n);
  if (!plane.data || plane.stride < info.width) return 0;
  std::vector<uint8_t> packed(size_t(info.width) * size_t(info.height));
  for (int y = 0; y < info.height; ++y)
    std::copy_n(plane.data + ptrdiff_t(y) * plane.stride, info.width, packed.begin() + ptrdiff_t(y) * info.width);
  return Hash(packed.data(), packed.size());
}

// The whole picture from the planes the clip hands out in place, packed in our layout (Y, V,
// U); 0 when it hands out no planes.
uint64_t PlanesInPlaceHash(Clip& clip, int n) {
  const ClipInfo& info = clip.Info();
  const PlaneView luma = clip.LumaInPlace(n);
  const ChromaView chroma = clip.ChromaInPlace(n);
  if (!luma.data || !chroma.u.data || !chroma.v.data || chroma.width != info.width / 2 ||
      chroma.height != info.height / 2)
    return 0;
  std::vector<uint8_t> packed;
  auto add = [&](const PlaneView& plane, int width, int height) {
    for (int y = 0; y < height; ++y)
      packed.insert(packed.end(), plane.data + ptrdiff_t(y) * plane.stride, plane.data + ptrdiff_t(y) * plane.stride + width);
  };
  add(luma, info.width, info.height);
  add(chroma.v, chroma.width, chroma.height);
  add(chroma.u, chroma.width, chroma.height);
  return Hash(packed.data(), packed.size());
}

// The ffmpeg tool's decode of every frame, in our layout (Y, V, U).
std::vector<uint64_t> FfmpegHashes(const fs::path& file, const ClipInfo& info) {
  std::string cmd = "ffmpeg -v fatal -nostdin -threads 1 -i " + Quote(file) +
                    " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::vector<uint64_t> hashes;
  if (!pipe) return hashes;
  size_t luma = size_t(info.width) * info.height, chroma = luma / 4;
  std::vector<uint8_t> f(luma + 2 * chroma), ours(f.size());
  while (std::fread(f.data(), 1, f.size(), pipe) == f.size()) {
    std::copy(f.begin(), f.begin() + long(luma), ours.begin());
    std::copy(f.begin() + long(luma + chroma), f.end(), ours.begin() + long(luma));
    std::copy(f.begin() + long(luma), f.begin() + long(luma + chroma), ours.begin() + long(luma + chroma));
    hashes.push_back(Hash(ours.data(), ours.size()));
  }
  pclose(pipe);
  return hashes;
}

// Frames to read by random access: every key picture and its neighbours, plus random ones.
std::vector<int> RandomOrder(const MediaIndex& index, unsigned seed) {
  const int n = index.FrameCount();
  std::set<int> chosen;
  for (const MediaKeyEntry& k : index.keys)
    for (int d = -2; d <= 2; ++d) chosen.insert(std::clamp(k.firstFrame + d, 0, n - 1));
  std::mt19937 random(seed);
  for (int i = 0; i < 40; ++i) chosen.insert(int(random() % unsigned(n)));
  chosen.insert(n - 1);
  std::vector<int> order(chosen.begin(), chosen.end());
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

class RecordingTest : public ::testing::TestWithParam<Recording> {};

TEST_P(RecordingTest, FramesAreExactInAnyOrderAndThreadCount) {
  const Recording& rec = GetParam();
  std::string dirName = "media-";
  dirName.append(rec.name);
  fs::path dir = ScratchDir(dirName);
  fs::path file = rec.make(dir);
  ASSERT_FALSE(file.empty()) << "could not make the recording";

  std::string error;
  ClipPtr clip = OpenMediaClip(file.string(), Quiet(1), &error);
  ASSERT_TRUE(clip) << error;
  const ClipInfo& info = clip->Info();
  EXPECT_EQ(info.frameCount, ProbeFrameCount(file));
  EXPECT_EQ(std::to_string(info.rateNum) + "/" + std::to_string(info.rateDen), rec.rate);
  EXPECT_EQ(info.colorType, 5);
  std::vector<uint64_t> sequentialLuma;
  std::vector<uint64_t> sequential = SequentialHashes(*clip, &sequentialLuma);
  MediaIndexPtr index = MediaClipIndex(*clip);
  ASSERT_TRUE(index);
  // Pictures whose data was lost repeat the picture before them; all others are ffmpeg's.
  for (size_t i = 0; i < sequential.size(); ++i)
    if (index->frames[i].damaged && i > 0) {
      EXPECT_EQ(sequential[i], sequential[i - 1]) << "damaged frame " << i;
    }
  if (rec.sameAsFfmpeg) {
    std::vector<uint64_t> reference = FfmpegHashes(file, info);
    ASSERT_EQ(reference.size(), sequential.size());
    for (size_t i = 0; i < reference.size(); ++i)
      if (!index->frames[i].damaged) {
        EXPECT_EQ(sequential[i], reference[i]) << "frame " << i;
      }
  }

  // The random order comes from VANTREL_TEST_SEED when set (to replay a failure), else a new
  // seed; failures print it.
  const char* env = std::getenv("VANTREL_TEST_SEED");
  const unsigned seed = env ? unsigned(std::strtoul(env, nullptr, 10)) : std::random_device()();
  std::vector<uint8_t> buf(ClipFrameSize(info));
  for (int threads : {1, 4}) {
    ClipPtr other = OpenMediaClip(file.string(), Quiet(threads, index), &error);
    ASSERT_TRUE(other) << error;
    EXPECT_EQ(MediaClipIndex(*other), index) << "the given index is reused";
    int wrong = 0;
    for (int n : RandomOrder(*index, seed)) {
      // Every other frame is read in place first: its luma as the decoder holds it, then the
      // whole frame from that same picture.
      if (n % 2 == 0) {
        EXPECT_EQ(LumaInPlaceHash(*other, n), sequentialLuma[size_t(n)]) << "luma in place, frame " << n;
        if (n % 4 == 0) {
          EXPECT_EQ(Hash(other->FrameInPlace(n), buf.size()), sequential[size_t(n)]) << "in place, frame " << n;
          // The planes of the picture converted for that read.
          EXPECT_EQ(PlanesInPlaceHash(*other, n), sequential[size_t(n)]) << "planes of the frame, frame " << n;
        } else {
          EXPECT_EQ(PlanesInPlaceHash(*other, n), sequential[size_t(n)]) << "planes in place, frame " << n;
        }
      }
      ASSERT_TRUE(other->GetFrame(n, buf.data()));
      if (Hash(buf.data(), buf.size()) != sequential[size_t(n)]) {
        ++wrong;
        ADD_FAILURE() << "frame " << n << " differs, threads " << threads << ", seed " << seed;
      }
    }
    for (int n = 0; n < info.frameCount; n += 3) {
      ASSERT_TRUE(other->GetFrame(n, buf.data()));
      EXPECT_EQ(Hash(buf.data(), buf.size()), sequential[size_t(n)]) << "ascending, frame " << n << ", threads " << threads;
    }
    EXPECT_EQ(wrong, 0);
  }

  // Each key frame is a fresh start: read after a frame elsewhere, it takes one seek and one
  // picture (the decoders drop the leading pictures of an open group, shown before the key
  // and decoded after it, that a seek leaves without their references).
  const std::vector<int32_t> keys = clip->KeyFrames();
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys[0], 0);
  EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<int32_t>()) == keys.end());
  EXPECT_LT(keys.back(), info.frameCount);
  ClipPtr fresh = OpenMediaClip(file.string(), Quiet(1, index), &error);
  ASSERT_TRUE(fresh) << error;
  for (size_t i = 1; i < keys.size(); ++i) {
    ASSERT_TRUE(fresh->GetFrame(keys[i] == info.frameCount - 1 ? 0 : info.frameCount - 1, buf.data()));
    const MediaDecodeCounts before = MediaDecodeTotals();
    ASSERT_TRUE(fresh->GetFrame(keys[i], buf.data()));
    const MediaDecodeCounts after = MediaDecodeTotals();
    EXPECT_EQ(Hash(buf.data(), buf.size()), sequential[size_t(keys[i])]) << "key frame " << keys[i];
    EXPECT_EQ(after.seeks - before.seeks, 1) << "key frame " << keys[i];
    EXPECT_EQ(after.pictures - before.pictures, 1) << "key frame " << keys[i];
  }
}

// The whole program on each kind of recording: it writes source.avs next to the recording,
// opens it, analyses every frame and writes its results, with the shipped classifiers.
TEST_P(RecordingTest, WholeProgramRunsThroughItsSourceScript) {
  const Recording& rec = GetParam();
  fs::path dir = ScratchDir(std::string("program-") + rec.name);
  fs::path file = rec.make(dir);
  ASSERT_FALSE(file.empty()) << "could not make the recording";
  fs::path work = dir / "work";
  fs::create_directories(work);
  for (const char* clf : {"logo.clf", "nologo.clf"}) fs::copy_file(SourceDir() / "data" / clf, work / clf);
  fs::path out = dir / "out.txt";
  int status = RunCommand("cd " + Quote(work) + " && timeout 300 " + Quote(BinaryDir() / "app" / "vantrel") + " " +
                          Quote(file) + " > " + Quote(out) + " 2>&1");
  std::string output = ReadFileText(out);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("detecting shots and blackframes...\n"), std::string::npos) << output;
  EXPECT_NE(output.find("result script has been written\n"), std::string::npos) << output;
  EXPECT_EQ(ReadFileText(dir / "source.avs"), "DirectShowSource(\"" + file.string() + "\")\n");
  EXPECT_TRUE(fs::exists(dir / "result.txt"));
  EXPECT_NE(ReadFileText(dir / "Result.avs").find("Import(\"" + (dir / "source.avs").string() + "\")\n"),
            std::string::npos);
  EXPECT_TRUE(LoadMediaIndex(MediaIndexPathBeside(file.string()), file.string())) << "the index it wrote is taken again";
}

INSTANTIATE_TEST_SUITE_P(Media, RecordingTest, ::testing::ValuesIn(kRecordings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(MediaSource, RejectsFilesThatAreNoRecordings) {
  fs::path dir = ScratchDir("media-rejects");
  WriteBytes(dir / "notes.ts", "Recorded on channel 4\nstarts 20:15, ends 22:00\n");
  WriteBytes(dir / "notes.txt", "Recorded on channel 4\nstarts 20:15, ends 22:00\n");
  WriteBytes(dir / "empty.ts", "");
  struct Case {
    fs::path file;
    std::string expected;  // the whole message, or its start when it ends in "': "
  } cases[] = {
      {dir / "missing.ts", "FFMpegSource: cannot open '" + (dir / "missing.ts").string() + "': No such file or directory"},
      {dir / "notes.ts", "FFMpegSource: cannot open '" + (dir / "notes.ts").string() + "': "},
      {dir / "notes.txt", "FFMpegSource: cannot open '" + (dir / "notes.txt").string() + "': "},
      {dir / "empty.ts", "FFMpegSource: cannot open '" + (dir / "empty.ts").string() + "': "},
      {dir, "FFMpegSource: cannot open '" + dir.string() + "': "},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(OpenMediaClip(c.file.string(), Quiet(1), &error)) << c.file;
    if (c.expected.ends_with("': "))
      EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    else
      EXPECT_EQ(error, c.expected);
    EXPECT_GT(error.size(), c.expected.size() - 1) << "a reason is given: " << error;
    EXPECT_FALSE(fs::exists(c.file.string() + ".vtindex"));
  }
}

}  // namespace

namespace {

ino_t Inode(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

MediaSourceOptions Cached() {
  MediaSourceOptions o = Quiet(1);
  o.useIndexCache = true;
  return o;
}

int CachedFrameCount(const fs::path& file) {
  std::string error;
  ClipPtr clip = OpenMediaClip(file.string(), Cached(), &error);
  EXPECT_TRUE(clip) << error;
  return clip ? clip->Info().frameCount : -1;
}

// The index is kept beside the input, reused while it belongs to the same file, and rebuilt
// when it is damaged or the file changed.
TEST(MediaIndexCache, ReusedOnlyWhileItBelongsToTheFile) {
  fs::path dir = ScratchDir("media-cache");
  fs::path file = dir / "a.ts";
  ASSERT_TRUE(Make(file, TestSource("160x120", 2) + kMpeg2 + "-f mpegts "));
  const fs::path cache = MediaIndexPathBeside(file.string());

  EXPECT_EQ(CachedFrameCount(file), 50);
  ino_t written = Inode(cache);
  ASSERT_NE(written, 0u) << "index written beside the input";
  EXPECT_EQ(CachedFrameCount(file), 50);
  EXPECT_EQ(Inode(cache), written) << "second open reads the index and does not rebuild it";

  std::string bytes = Bytes(cache);
  struct Damage {
    const char* what;
    std::string content;
  } damages[] = {
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"one byte changed", [&] { std::string b = bytes; b[b.size() / 2] ^= 0x10; return b; }()},
      {"empty", ""},
      {"other text", "frames 50\n"},
  };
  for (const Damage& d : damages) {
    ASSERT_TRUE(WriteBytes(cache, d.content));
    EXPECT_EQ(CachedFrameCount(file), 50) << d.what;
    EXPECT_EQ(Bytes(cache), bytes) << d.what << ": rebuilt and rewritten";
  }

  // The recording grows (a longer version under the same name): the old index is not used.
  fs::path longer = dir / "b.ts";
  ASSERT_TRUE(Make(longer, TestSource("160x120", 3) + kMpeg2 + "-f mpegts "));
  fs::rename(longer, file);
  EXPECT_EQ(CachedFrameCount(file), 75);
}

// Clips of one file open at the same time share one index in memory (the analyzer's source,
// the frame workers' and the audio stage's), and only while it still belongs to the file.
TEST(MediaIndexCache, OneCopyInMemoryWhileTheFileIsUnchanged) {
  fs::path dir = ScratchDir("media-cache-shared");
  fs::path file = dir / "a.ts";
  ASSERT_TRUE(Make(file, TestSource("160x120", 2) + kMpeg2 + "-f mpegts "));
  std::string error;
  ClipPtr first = OpenMediaClip(file.string(), Cached(), &error);
  ASSERT_TRUE(first) << error;
  ClipPtr second = OpenMediaClip(file.string(), Cached(), &error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(MediaClipIndex(*first), MediaClipIndex(*second));

  // Replaced while the first clip still holds the old index: the next clip reads the new file.
  fs::path longer = dir / "b.ts";
  ASSERT_TRUE(Make(longer, TestSource("160x120", 3) + kMpeg2 + "-f mpegts "));
  fs::rename(longer, file);
  ClipPtr third = OpenMediaClip(file.string(), Cached(), &error);
  ASSERT_TRUE(third) << error;
  EXPECT_NE(MediaClipIndex(*third), MediaClipIndex(*first));
  EXPECT_EQ(third->Info().frameCount, 75);
  EXPECT_EQ(first->Info().frameCount, 50);
}

TEST(MediaIndexCache, GoesToTheUserCacheWhenTheInputFolderTakesNoIndex) {
  fs::path dir = ScratchDir("media-cache-elsewhere");
  fs::path file = dir / "a.ts";
  ASSERT_TRUE(Make(file, TestSource("160x120", 1) + kMpeg2 + "-f mpegts "));
  // A folder in the way of the index file stands in for a read-only input folder.
  fs::create_directories(MediaIndexPathBeside(file.string()) + "/x");
  fs::path cacheHome = dir / "cache";
  const char* previous = std::getenv("XDG_CACHE_HOME");
  std::string saved = previous ? previous : "";
  setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);

  EXPECT_EQ(CachedFrameCount(file), 25);
  fs::path cached = MediaIndexPathInCache(file.string());
  EXPECT_EQ(cached.parent_path(), cacheHome / "vantrel");
  ino_t written = Inode(cached);
  EXPECT_NE(written, 0u);
  EXPECT_EQ(CachedFrameCount(file), 25);
  EXPECT_EQ(Inode(cached), written) << "reused from the user cache";

  if (previous) setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
}

}  // namespace
