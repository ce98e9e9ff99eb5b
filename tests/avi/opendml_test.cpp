// The library's own RIFF/OpenDML parser: sample tables from idx1 and from OpenDML indexes
// (also across AVIX parts), the raw stream's edges, the chunk listing, and malformed files,
// each named after its fault, that must fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/avi/AviFixtures.h"
#include "videolib/tzAviOpenDMLParser.h"
#include "videolib/tzAviSource.h"

using namespace avitest;

namespace {

// Returns what the parser prints while it is built and destroyed, and stores its IsOk result in
// ok. The malformed-file test compares this text as a whole, so one extra line of output makes it
// fail.
std::string ParseOutput(const std::filesystem::path& file, bool* ok) {
  testing::internal::CaptureStdout();
  {
    // The inner block destroys the parser before the capture is read, so output from its
    // destructor would be part of the result too.
    tzAviOpenDMLParser parser(file.c_str());
    *ok = parser.IsOk();
  }
  return testing::internal::GetCapturedStdout();
}

// Reads one sample in two steps: a call without a buffer learns the size, then a second call fills
// a buffer of exactly that size. Failures are reported with the index, and the caller still gets a
// buffer to compare.
Bytes SampleOf(tzIRawDataStream& s, int index) {
  int size = -1;
  s.ReadSample(index, nullptr, 0, &size);
  // If the size query leaves -1 in place, max turns it into an empty buffer; converted to size_t
  // directly, -1 would ask for an enormous allocation.
  Bytes b(size_t(std::max(size, 0)));
  int got = -1;
  EXPECT_TRUE(s.ReadSample(index, b.data(), size, &got)) << index;
  EXPECT_EQ(got, size);
  return b;
}

TEST(OpenDMLParser, Idx1WithRelativeAndAbsoluteOffsets) {
  auto dir = ScratchDir("odml-idx1");
  // Offsets in idx1 may count from the movi list or from the start of the file, and both kinds
  // must yield the same samples.
  for (bool absolute : {false, true}) {
    SimpleAvi avi;
    avi.absoluteOffsets = absolute;
    avi.withAudio = true;
    avi.samples = {Bytes(96, 1), Bytes(95, 2), Bytes(96, 3)};  // an odd size gets a pad byte
    avi.keys = {true, false, true};
    auto file = WriteFile(dir / (absolute ? "abs.avi" : "rel.avi"), avi.Build());
    tzAviOpenDMLParser parser(file.c_str());
    ASSERT_TRUE(parser.IsOk());
    EXPECT_EQ(parser.GetStreamCount(), 2);
    EXPECT_EQ(parser.CountStreams(StreamKind::Video), 1);
    EXPECT_EQ(parser.CountStreams(StreamKind::Audio), 1);
    // The index counts within one kind of stream: the file holds two streams, but there is no
    // second video stream, so the answer is null.
    EXPECT_EQ(parser.GetStream(1, StreamKind::Video), nullptr);
    tzOpenDMLRawStream& video = *parser.GetStream(0, StreamKind::Video);
    ASSERT_EQ(video.GetLength(), 3);
    // The middle sample must come back with 95 bytes: its pad byte belongs to the file layout, not
    // to the data.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SampleOf(video, i), avi.samples[size_t(i)]) << i;
    EXPECT_TRUE(video.IsKeyFrame(0));
    EXPECT_FALSE(video.IsKeyFrame(1));
    tzOpenDMLRawStream& audio = *parser.GetStream(0, StreamKind::Audio);
    EXPECT_EQ(SampleOf(audio, 2), Bytes(4, 2));
    tzStreamInfo info;
    ASSERT_TRUE(video.GetInfo(&info));
    EXPECT_EQ(info.rate, 25u);
    EXPECT_EQ(info.frame.right, 8);
    // 40 bytes is the size of a BITMAPINFOHEADER with nothing after it.
    EXPECT_EQ(video.GetFormatSize(), 40);
  }
}

TEST(OpenDMLParser, SampleEdges) {
  auto dir = ScratchDir("odml-edges");
  SimpleAvi avi;
  // Sample numbers begin at the stream's start, so the two samples are numbers 5 and 6. GetEnd
  // gives the last valid number, not the one after it.
  avi.start = 5;
  avi.samples = {Bytes(10, 1), Bytes(12, 2)};
  avi.keys = {true, false};
  auto file = WriteFile(dir / "start5.avi", avi.Build());
  tzAviOpenDMLParser parser(file.c_str());
  tzOpenDMLRawStream& s = *parser.GetStream(0, StreamKind::Video);
  EXPECT_EQ(s.GetStart(), 5);
  EXPECT_EQ(s.GetEnd(), 6);
  Bytes buffer(64);
  int got = -1;
  // got holds -1 before the call, so the 0 checked next proves that the failed read wrote the
  // size.
  EXPECT_FALSE(s.ReadSample(7, buffer.data(), 64, &got));  // one past the last
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(s.ReadSample(4, buffer.data(), 64, &got));
  EXPECT_FALSE(s.ReadSample(6, buffer.data(), 11, &got));  // one byte too small
  // A buffer that is too small still yields the size needed, 12 here. The size query in SampleOf
  // depends on this.
  EXPECT_EQ(got, 12);
  EXPECT_TRUE(s.ReadSample(6, buffer.data(), 12, &got));
  EXPECT_TRUE(s.IsKeyFrame(5));
  EXPECT_FALSE(s.IsKeyFrame(6));
  // Number 0 lies before the start at 5. It must not be taken as an index into the table, where
  // entry 0 is a key frame.
  EXPECT_FALSE(s.IsKeyFrame(0));
  // The format has 40 bytes, so a buffer of 39 is refused.
  Bytes format(39);
  EXPECT_FALSE(s.ReadFormat(format.data(), 39));
}

// An OpenDML file in two RIFF parts: "AVI " with the super index and the first samples,
// "AVIX" with the rest; every part's movi list ends with its standard index "ix00". The last
// sample is not a key frame (bit 31 of its size word).
Bytes OpenDmlFile(const std::vector<Bytes>& samples, size_t firstPart, bool withIdx1) {
  // Both tables are zero during the first build and hold real file positions during the second;
  // the lambda captures them by reference and so sees the change.
  std::vector<uint64_t> samplePositions(samples.size()), indexPositions(2);
  auto build = [&]() {
    Bytes super;
    // The super index has a 24-byte header, then one entry per RIFF part. The 4 counts 32-bit
    // words per entry: 64-bit position, size, duration.
    Put16(super, 4);
    super.push_back(0);
    super.push_back(0);  // index of indexes
    Put32(super, 2);
    PutCode(super, "00dc");
    for (int i = 0; i < 3; ++i) Put32(super, 0);
    for (int part = 0; part < 2; ++part) {
      Put32(super, uint32_t(indexPositions[size_t(part)]));
      Put32(super, uint32_t(indexPositions[size_t(part)] >> 32));
      // The size field of the entry stays 0, so a reader has to take the length of the standard
      // index from the ix00 chunk itself.
      Put32(super, 0);
      // The duration is the number of samples in the part: with five samples and firstPart 3, the
      // entries say 3 and 2.
      Put32(super, uint32_t(part == 0 ? firstPart : samples.size() - firstPart));
    }
    StreamHeader h;
    // The stream header counts the first part alone, while dmlh below holds the total. A parser
    // that trusted this field would stop after 3 of 5 samples.
    h.length = uint32_t(firstPart);  // as AVI 1.0 readers see it
    h.right = 8;
    h.bottom = 4;
    Bytes dmlh;
    Put32(dmlh, uint32_t(samples.size()));
    Bytes hdrl = List("LIST", "hdrl",
                      {Avih(uint32_t(firstPart), 1, 8, 4),
                       List("LIST", "strl", {Strh(h), Chunk("strf", BitmapFormat(8, 4, 24, 0)), Chunk("indx", super)}),
                       List("LIST", "odml", {Chunk("dmlh", dmlh)})});
    // Writes samples from up to, but not including, to, followed by their standard index. Offsets
    // in that index are relative to base; both calls pass 0, which makes them plain file
    // positions.
    auto movi = [&](size_t from, size_t to, uint64_t base) {
      std::vector<Bytes> chunks;
      for (size_t i = from; i < to; ++i) chunks.push_back(Chunk("00dc", samples[i]));
      Bytes ix;
      // Two 32-bit words per entry, offset and size; the type byte 1 below marks an index of
      // chunks, where the super index has 0.
      Put16(ix, 2);
      ix.push_back(0);
      ix.push_back(1);
      Put32(ix, uint32_t(to - from));
      PutCode(ix, "00dc");
      Put32(ix, uint32_t(base));
      Put32(ix, uint32_t(base >> 32));
      Put32(ix, 0);
      for (size_t i = from; i < to; ++i) {
        // A standard index points at the sample data, so the 8 bytes of the chunk header are
        // added. The super index, in contrast, points at the header of its ix00 chunk.
        Put32(ix, uint32_t(samplePositions[i] + 8 - base));
        Put32(ix, uint32_t(samples[i].size()) | (i + 1 == samples.size() ? 0x80000000u : 0));
      }
      chunks.push_back(Chunk("ix00", ix));
      return ListOf("LIST", "movi", chunks);
    };
    std::vector<Bytes> first = {hdrl, movi(0, firstPart, 0)};
    if (withIdx1) first.push_back(Chunk("idx1", Bytes(16 * 1, 0)));  // garbage: must be ignored
    Bytes file = ListOf("RIFF", "AVI ", first);
    Append(file, List("RIFF", "AVIX", {movi(firstPart, samples.size(), 0)}));
    return file;
  };
  // The layout does not depend on the numbers: the positions follow from the sizes.
  size_t hdrlSize = 0;
  {
    // A draft with zero positions is built just to learn the size of the header list. Its size
    // field starts at byte 16, after the 12-byte RIFF header and the LIST code; three bytes of it
    // cover sizes below 16 MiB.
    Bytes draft = build();
    hdrlSize = size_t(draft[16]) | size_t(draft[17]) << 8 | size_t(draft[18]) << 16;
    // The size field leaves out the list's own code and size, 8 bytes.
    hdrlSize += 8;
  }
  // The size a chunk takes in the file, with its header and the pad to an even length: both 95 and
  // 96 bytes of data take 104.
  auto chunkBytes = [](size_t data) { return 8 + data + (data & 1); };
  // With one video stream the header list takes 288 bytes, so the first sample chunk is at 12 +
  // 288 + 12 = 312. Three samples of 96 bytes then lie at 312, 416 and 520, and the index at 624.
  uint64_t p = 12 + hdrlSize + 12;  // the first chunk of the first movi list
  for (size_t i = 0; i < firstPart; ++i) samplePositions[i] = p, p += chunkBytes(samples[i].size());
  indexPositions[0] = p;
  // 24 bytes of index header and 8 per sample: 48 for three samples, 56 with the chunk header.
  p += chunkBytes(24 + 8 * firstPart);
  if (withIdx1) p += chunkBytes(16);
  // Continuing the example with idx1 present: 624 + 56 + 24 + 24 = 728 is the first sample of the
  // second part.
  p += 12 + 12;  // the AVIX header and its movi list
  for (size_t i = firstPart; i < samples.size(); ++i) samplePositions[i] = p, p += chunkBytes(samples[i].size());
  indexPositions[1] = p;
  // This build must write the same number of bytes as the draft, otherwise the positions just
  // computed would be wrong.
  return build();
}

TEST(OpenDMLParser, AvixPartsAreReadThroughTheOpenDmlIndexes) {
  auto dir = ScratchDir("odml-avix");
  std::vector<Bytes> samples;
  for (int i = 0; i < 5; ++i) samples.push_back(Bytes(96, uint8_t(0x20 + i)));
  auto file = WriteFile(dir / "avix.avi", OpenDmlFile(samples, 3, true));
  tzAviOpenDMLParser parser(file.c_str());
  ASSERT_TRUE(parser.IsOk());
  tzOpenDMLRawStream& s = *parser.GetStream(0, StreamKind::Video);
  ASSERT_EQ(s.GetLength(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SampleOf(s, i), samples[size_t(i)]) << i;
  // Sample 3 is the first one in the AVIX part, and its size word has bit 31 clear.
  EXPECT_TRUE(s.IsKeyFrame(3));
  EXPECT_FALSE(s.IsKeyFrame(4));

  for (bool useAviFile : {false, true}) {  // libavformat reads the same file
    tzAviSource source;
    ASSERT_EQ(source.Open(file.c_str(), true, useAviFile), 0) << source.GetOpenErrorDetail();
    EXPECT_EQ(source.GetFrameCount(), 5);
    Bytes frame(96);
    // Frame 4 lies in the second part and frame 1 in the first, so the source has to cross the
    // part border and come back.
    ASSERT_EQ(source.ReadFrame(frame.data(), 4), 0);
    EXPECT_EQ(frame, samples[4]);
    ASSERT_EQ(source.ReadFrame(frame.data(), 1), 0);
    EXPECT_EQ(frame, samples[1]);
  }
}

TEST(OpenDMLParser, FfmpegFileIsListed) {
  auto dir = ScratchDir("odml-ffmpeg");
  auto file = dir / "clip.avi";
  ASSERT_TRUE(MakeRecording(file, "64x48", 30, "-c:v mjpeg"));
  tzAviOpenDMLParser parser(file.c_str());
  ASSERT_TRUE(parser.IsOk());
  EXPECT_EQ(parser.GetStream(0, StreamKind::Video)->GetLength(), 30);
  ASSERT_TRUE(parser.DumpChunks((dir / "chunks.txt").c_str()));
  std::string listing = ReadFileText(dir / "chunks.txt");
  // The ffmpeg tool adds an idx1 chunk after the movi list; finding it shows that the listing got
  // past the samples.
  EXPECT_NE(listing.find("chunk idx1"), std::string::npos) << listing;
}

TEST(OpenDMLParser, DumpChunksListsTheTree) {
  auto dir = ScratchDir("odml-dump");
  SimpleAvi avi;
  // Three bytes of data make the pad visible in the listing: the sample chunk at 224 has length 3,
  // yet the next chunk starts at 224 + 8 + 3 + 1 = 236. The movi length, 4 + 8 + 3 + 1 = 16,
  // counts the pad as well.
  avi.samples = {Bytes(3, 1)};
  auto file = WriteFile(dir / "one.avi", avi.Build());
  tzAviOpenDMLParser parser(file.c_str());
  ASSERT_TRUE(parser.DumpChunks((dir / "chunks.txt").c_str()));
  // Each line is followed by the indentation of the next one.
  EXPECT_EQ(ReadFileText(dir / "chunks.txt"),
            "0          : chunk RIFF length 252 id AVI \n"
            "\t12         : chunk LIST length 192 id hdrl\n"
            "\t\t24         : chunk avih length 56\n"
            "\t\t88         : chunk LIST length 116 id strl\n"
            "\t\t\t100        : chunk strh length 56\n"
            "\t\t\t164        : chunk strf length 40\n"
            "\t212        : chunk LIST length 16 id movi\n"
            "\t\t224        : chunk 00dc length 3\n"
            "\t236        : chunk idx1 length 16\n");
}

// Malformed files: each must fail with "failed to parse\n" and nothing else.
struct Malformed {
  // Serves as the file name as well as the failure message, so it has to be unique and valid in a
  // path.
  const char* name;
  Bytes bytes;
};

// The announced stream count is independent of the number of strl lists passed in, which lets a
// case make the two disagree.
Bytes Hdrl(std::initializer_list<Bytes> strls, uint32_t streams = 1) {
  std::vector<Bytes> children = {Avih(1, streams, 8, 4)};
  for (const Bytes& s : strls) children.push_back(s);
  return ListOf("LIST", "hdrl", children);
}
Bytes VideoStrh() {
  StreamHeader h;
  h.length = 1;
  return Strh(h);
}
Bytes VideoStrf() { return Chunk("strf", BitmapFormat(8, 4, 24, 0)); }
Bytes Movi() { return List("LIST", "movi", {Chunk("00dc", Bytes(96))}); }
// One entry, flagged as a key frame. The defaults fit Movi: offset 4 is the first chunk counted
// from the movi code, and 96 is its data size.
Bytes Idx1(const char* code, uint32_t offset = 4, uint32_t size = 96) {
  Bytes b;
  PutCode(b, code);
  Put32(b, 0x10);
  Put32(b, offset);
  Put32(b, size);
  return Chunk("idx1", b);
}
Bytes Avi(std::initializer_list<Bytes> children) { return List("RIFF", "AVI ", children); }
// Writes entries index entries but puts declared in the count field, so that the header can
// promise more than the chunk holds.
Bytes StandardIndex(uint32_t entries, uint32_t declared) {
  Bytes ix;
  Put16(ix, 2);
  ix.push_back(0);
  ix.push_back(1);
  Put32(ix, declared);
  PutCode(ix, "00dc");
  for (int i = 0; i < 3; ++i) Put32(ix, 0);
  for (uint32_t i = 0; i < entries; ++i) {
    Put32(ix, 8);
    Put32(ix, 96);
  }
  return ix;
}
// A super index with a single entry. The 32 is the size of a standard index for one sample, 24 +
// 8, and the 1 its duration.
Bytes SuperIndex(uint64_t position) {
  Bytes b;
  Put16(b, 4);
  b.push_back(0);
  b.push_back(0);
  Put32(b, 1);
  PutCode(b, "00dc");
  for (int i = 0; i < 3; ++i) Put32(b, 0);
  Put32(b, uint32_t(position));
  Put32(b, uint32_t(position >> 32));
  Put32(b, 32);
  Put32(b, 1);
  return b;
}
// Overwrites the little-endian size field in bytes 4 to 7 and leaves the data alone. The chunk is
// a copy, so the caller's bytes stay as they were.
Bytes WithSizeField(Bytes chunk, uint32_t size) {
  for (int i = 0; i < 4; ++i) chunk[size_t(4 + i)] = uint8_t(size >> (8 * i));
  return chunk;
}
// Built from the inside out: depth lists end up around one JUNK chunk.
Bytes Nested(int depth) {
  Bytes inner = Chunk("JUNK", Bytes(4));
  for (int i = 0; i < depth; ++i) inner = List("LIST", "odml", {inner});
  return inner;
}

TEST(OpenDMLParser, MalformedFilesFailToParse) {
  auto dir = ScratchDir("odml-malformed");
  Bytes goodStrl = List("LIST", "strl", {VideoStrh(), VideoStrf()});
  Bytes head = Avi({Hdrl({goodStrl})});
  Bytes endsInStrh = head;
  // The strh chunk begins at 100 and its data at 108, so 22 of its 56 bytes are left, while the
  // size fields around it still promise the full length.
  endsInStrh.resize(100 + 30);  // the file ends in the middle of the stream header
  const Malformed cases[] = {
      {"TwoStrhInOneStrl", Avi({Hdrl({List("LIST", "strl", {VideoStrh(), VideoStrh(), VideoStrf()})}, 2)})},
      {"StrfBeforeStrh", Avi({Hdrl({List("LIST", "strl", {VideoStrf(), VideoStrh()})})})},
      {"HdrlEndsAfterStrhWithoutStrf", Avi({Hdrl({List("LIST", "strl", {VideoStrh()})}), Movi()})},
      {"MoreStrlThanTheMainHeaderAnnounced", Avi({Hdrl({goodStrl, goodStrl}, 1)})},
      {"StreamCountBeyondAnyIdx1Number", Avi({Hdrl({goodStrl}, 0x7fffffff)})},
      {"Idx1ForAStreamThatDoesNotExist", Avi({Hdrl({goodStrl}), Movi(), Idx1("05dc")})},
      {"Idx1EntryOfARecList", Avi({Hdrl({goodStrl}), Movi(), Idx1("rec ")})},
      {"Idx1BeforeAnyMovi", Avi({Hdrl({goodStrl}), Chunk("JUNK", Bytes(4)), Idx1("00dc"), Movi()})},
      {"Idx1LargerThanTheFile", Avi({Hdrl({goodStrl}), Movi(), WithSizeField(Idx1("00dc"), 0x7ffffff0)})},
      {"StrhCutByTheEndOfTheFile", endsInStrh},
      {"StrfLargerThanTheFile",
       Avi({Hdrl({List("LIST", "strl", {VideoStrh(), WithSizeField(VideoStrf(), 0x7ffffff0)})})})},
      {"IndxBeforeAnyStreamHeader", Avi({Hdrl({List("LIST", "strl", {Chunk("indx", StandardIndex(1, 1))})})})},
      {"IndxEntryCountBeyondItsChunk",
       Avi({Hdrl({List("LIST", "strl", {VideoStrh(), VideoStrf(), Chunk("indx", StandardIndex(1, 0x40000000))})})})},
      {"SuperIndexPointsOutsideTheFile",
       Avi({Hdrl({List("LIST", "strl", {VideoStrh(), VideoStrf(), Chunk("indx", SuperIndex(uint64_t(1) << 40))})})})},
      {"SuperIndexPointsAtAStandardIndexTooShortForItsEntries",
       Avi({Hdrl({List("LIST", "strl", {VideoStrh(), VideoStrf(), Chunk("indx", SuperIndex(212))})}),
            List("LIST", "movi", {Chunk("ix00", StandardIndex(1, 5000))})})},
      {"IndxTableLargerThanTheFile", [] {
         Bytes header;
         // 1024 words are 4096 bytes per entry. The size field set below is larger than the whole
         // table, so chunk size and entry count agree and the file length alone contradicts them.
         Put16(header, 1024);  // words per entry
         header.push_back(0);
         header.push_back(0);
         Put32(header, 131072);  // entries: half a gigabyte of table
         PutCode(header, "00dc");
         header.resize(24, 0);
         return Avi({Hdrl({List("LIST", "strl", {VideoStrh(), VideoStrf(), WithSizeField(Chunk("indx", header), 0xd2000039)})})});
       }()},
      {"ListsNestedTenDeep", Avi({Nested(10)})},
      {"RiffInsideAList", Avi({Hdrl({goodStrl}), List("RIFF", "AVI ", {})})},
      {"SecondRiffOfAnotherForm", [&] {
         // The first RIFF part is complete and well formed, so the failure comes from the part
         // appended after it.
         Bytes b = Avi({Hdrl({goodStrl}), Movi(), Idx1("00dc")});
         Append(b, List("RIFF", "WAVE", {}));
         return b;
       }()},
  };
  for (const Malformed& c : cases) {
    auto file = WriteFile(dir / (std::string(c.name) + ".avi"), c.bytes);
    // Starts as true, so that the check below fails unless the parser reported false.
    bool ok = true;
    EXPECT_EQ(ParseOutput(file, &ok), "failed to parse\n") << c.name;
    EXPECT_FALSE(ok) << c.name;
    tzAviSource source;
    // The source prints through the same parser; capturing keeps the expected message out of the
    // test log.
    testing::internal::CaptureStdout();
    EXPECT_EQ(source.Open(file.c_str(), true, false), tzAviSourceError::OpenFile) << c.name;
    testing::internal::GetCapturedStdout();
  }
}

// Damage that leaves the structure intact: the file opens, and only the damaged samples fail.
TEST(OpenDMLParser, DamagedSamplesFailAlone) {
  auto dir = ScratchDir("odml-damaged");
  Bytes strl = List("LIST", "strl", {VideoStrh(), VideoStrf()});
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"SampleBeyondTheEndOfTheFile", Avi({Hdrl({strl}), Movi(), Idx1("00dc", 0x10000000)})},
      {"SampleSizeOfTwoGigabytes", Avi({Hdrl({strl}), Movi(), Idx1("00dc", 4, 0x7fffffff)})},
      {"StreamLengthOfFourBillionFrames", [&] {
         // The stream header claims 0xffffffff frames, but idx1 lists one sample; frame 0 must
         // still be readable.
         StreamHeader h;
         h.length = 0xffffffff;
         return Avi({Hdrl({List("LIST", "strl", {Strh(h), VideoStrf()})}), Movi(), Idx1("00dc")});
       }()},
  };
  for (const Case& c : cases) {
    auto file = WriteFile(dir / (std::string(c.name) + ".avi"), c.bytes);
    tzAviSource source;
    testing::internal::CaptureStdout();
    int code = source.Open(file.c_str(), true, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    ASSERT_EQ(code, 0) << c.name;
    Bytes frame(96, 0x33);
    // 5 is the code for a failed frame read; the case with the wrong stream length has an intact
    // sample and expects 0.
    int read = source.ReadFrame(frame.data(), 0);
    if (std::string(c.name) == "StreamLengthOfFourBillionFrames")
      EXPECT_EQ(read, 0) << c.name;
    else
      EXPECT_EQ(read, 5) << c.name;
  }
}

}  // namespace
