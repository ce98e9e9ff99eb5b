// The PID filter under the audio's demuxer: it hands on exactly the wanted packets, byte for
// byte however the reads are cut, maps positions back into the file, goes on after a seek
// where the demuxer expects it, and gives up where its view could part from the file's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
}

#include "platform/TsPidFilter.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPat = 0, kPmt = 0x1000, kVideo = 0x100, kAudio = 0x101;

// One 188-byte packet of pid whose payload bytes are all `fill`.
std::string Packet(int pid, int counter, char fill) {
  std::string p(TsPidFilter::kPacketSize, fill);
  p[0] = 0x47;
  p[1] = char((pid >> 8) & 0x1f);
  p[2] = char(pid & 0xff);
  p[3] = char(0x10 | (counter & 0x0f));
  return p;
}

struct Stream {
  std::string bytes;
  std::vector<int> kept;  // packet numbers the filter hands on
};

// Tables, video and audio as a multiplexer mixes them; the tables repeat with the next
// continuity count. `changedPmt`: the second PMT differs; `badSync`: packet 7 has lost its
// sync byte.
Stream MakeStream(bool changedPmt = false, bool badSync = false) {
  const struct {
    int pid;
    char fill;
  } order[] = {{kPat, 'P'}, {kPmt, 'M'}, {kVideo, 'v'}, {kVideo, 'v'}, {kAudio, 'a'}, {kVideo, 'v'},
               {kAudio, 'b'}, {kAudio, 'c'}, {kVideo, 'v'}, {kPat, 'P'}, {kPmt, 'M'}, {kAudio, 'd'}};
  Stream s;
  int counter = 0;
  for (const auto& o : order) {
    const int n = int(s.bytes.size()) / TsPidFilter::kPacketSize;
    std::string p = Packet(o.pid, counter++, o.fill);
    if (changedPmt && o.pid == kPmt && n > 1) p[100] = 'X';
    if (badSync && n == 7) p[0] = 0x46;
    s.bytes += p;
    if (o.pid != kVideo) s.kept.push_back(n);
  }
  return s;
}

bool OpenOn(const fs::path& file, const std::string& bytes, TsPidFilter* filter) {
  WriteFileText(file, bytes);
  std::string why;
  return filter->Open(file.string(), {kAudio}, {kPat, kPmt}, &why);
}

// Everything the filter hands on, read `step` bytes at a time.
std::string ReadAll(TsPidFilter& filter, int step) {
  std::string out;
  std::vector<uint8_t> buf(static_cast<size_t>(step));
  for (int got; (got = filter.Read(buf.data(), step)) > 0;) out.append(reinterpret_cast<char*>(buf.data()), size_t(got));
  return out;
}

}  // namespace

TEST(TsPidFilter, HandsOnTheWantedPacketsAndMapsTheirPositionsBack) {
  const fs::path dir = ScratchDir("ts-pid-filter");
  const Stream s = MakeStream();
  constexpr int64_t P = TsPidFilter::kPacketSize;
  std::string expected;
  for (int n : s.kept) expected += s.bytes.substr(size_t(n * P), size_t(P));

  // Reads cut inside packets (the I/O context asks for what fits its buffer).
  for (int step : {1, 100, 188, 4096}) {
    TsPidFilter filter;
    ASSERT_TRUE(OpenOn(dir / "plain.ts", s.bytes, &filter));
    EXPECT_EQ(ReadAll(filter, step), expected) << step;
    EXPECT_EQ(filter.Broken(), "");
    for (size_t k = 0; k < s.kept.size(); ++k)
      for (int64_t into : {int64_t(0), int64_t(5), P - 1})
        EXPECT_EQ(filter.Original(int64_t(k) * P + into), s.kept[k] * P + into) << k << " " << into;
    EXPECT_EQ(filter.Original(int64_t(s.kept.size()) * P), -1);  // not handed on
  }

  TsPidFilter filter;
  ASSERT_TRUE(OpenOn(dir / "plain.ts", s.bytes, &filter));
  ASSERT_EQ(ReadAll(filter, 4096), expected);
  // Back into bytes handed on before: the same bytes again, from inside a packet.
  ASSERT_EQ(filter.Seek(3 * P + 10, SEEK_SET), 3 * P + 10);
  EXPECT_EQ(ReadAll(filter, 50), expected.substr(size_t(3 * P + 10)));
  EXPECT_EQ(filter.Original(3 * P + 10), s.kept[3] * P + 10);
  // A byte seek into the file goes on at the next packet boundary, as the demuxer resyncs:
  // packet 5 (video) is dropped, audio packet 6 comes first.
  const int64_t jump = TsPidFilter::kJump + 4 * P + 3;
  ASSERT_EQ(filter.Seek(jump, SEEK_SET), jump);
  std::string rest;
  for (int n : s.kept)
    if (n >= 6) rest += s.bytes.substr(size_t(n * P), size_t(P));
  EXPECT_EQ(ReadAll(filter, 300), rest);
  EXPECT_EQ(filter.Original(jump), 6 * P);
  EXPECT_EQ(filter.Original(jump + P + 1), 7 * P + 1);
  EXPECT_EQ(filter.Seek(0, AVSEEK_SIZE), 2 * TsPidFilter::kJump);
  EXPECT_EQ(filter.Broken(), "");
  // Back before the jump: those bytes are no longer known, and the filter gives up.
  EXPECT_EQ(filter.Seek(P, SEEK_SET), -1);
  EXPECT_NE(filter.Broken(), "");
}

TEST(TsPidFilter, StopsWhereItsViewCouldDifferFromTheFile) {
  const fs::path dir = ScratchDir("ts-pid-filter");
  constexpr int64_t P = TsPidFilter::kPacketSize;
  // A changed PMT (packet 10): the packets before it are handed on, then the end.
  {
    const Stream s = MakeStream(true, false);
    TsPidFilter filter;
    ASSERT_TRUE(OpenOn(dir / "pmt.ts", s.bytes, &filter));
    const std::string got = ReadAll(filter, 1000);
    EXPECT_EQ(got.size(), 6u * P);  // PAT, PMT, a, b, c, PAT
    EXPECT_EQ(filter.Broken(), "a table changes");
  }
  // Lost sync (packet 7).
  {
    const Stream s = MakeStream(false, true);
    TsPidFilter filter;
    ASSERT_TRUE(OpenOn(dir / "sync.ts", s.bytes, &filter));
    EXPECT_EQ(ReadAll(filter, 1000).size(), 4u * P);  // PAT, PMT, a, b
    EXPECT_EQ(filter.Broken(), "sync lost");
  }
  // A packet cut short by the end of the file is not handed on, and is no fault.
  {
    const Stream s = MakeStream();
    TsPidFilter filter;
    ASSERT_TRUE(OpenOn(dir / "short.ts", s.bytes.substr(0, s.bytes.size() - 10), &filter));
    EXPECT_EQ(ReadAll(filter, 1000).size(), (s.kept.size() - 1) * P);
    EXPECT_EQ(filter.Broken(), "");
  }
  TsPidFilter missing;
  std::string why;
  EXPECT_FALSE(missing.Open((dir / "none.ts").string(), {kAudio}, {kPat}, &why));
  EXPECT_FALSE(why.empty());
}
