// The parser over the AVI file layer, with in-memory files standing in for the handlers.
#include <gtest/gtest.h>

#include <stdexcept>

#include "mediatypes/tzFourCC.h"
#include "videolib/tzAviFileParser.h"

namespace {

// Tests tzAviFileParser without touching a disk. A test fills a FakeFile, leaves it in `next` and
// constructs a parser with OpenNext, which takes the file over, so each parser that should open
// successfully needs a fresh assignment first. The fake streams answer from the sample number
// alone, which lets expected sizes and key frames be worked out by hand. Output printed meanwhile
// is captured and compared with the exact message.
class FakeStream : public AviFileStream {
 public:
  explicit FakeStream(uint32_t type) {
    info.fccType = type;
    // Four samples, for which StreamsByKind expects 3 as the number of the last one.
    info.length = 4;
  }
  const tzStreamInfo& Info() const override { return info; }
  // Sample n is n + 1 bytes long. The size is reported before the buffer is looked at, so a null
  // buffer asks for the size alone and a short one still learns it. No bytes are copied.
  int Read(int n, void* buffer, int bufferSize, int* bytesRead) override {
    *bytesRead = n + 1;
    if (!buffer) return 0;
    return bufferSize >= n + 1 ? 0 : 1;
  }
  // Rounds down to an even number: 3 gives 2 and 2 gives itself, so the even samples are the key
  // frames.
  int FindKeyFrameBefore(int n) override { return n - n % 2; }
  int FormatSize() override { return 0; }
  bool ReadFormat(void*, int) override { return false; }
  tzStreamInfo info;
};

class FakeFile : public AviFile {
 public:
  int StreamCount() override { return count; }
  AviFileStream* Stream(int i) override { return i < int(streams.size()) ? &streams[size_t(i)] : nullptr; }
  std::string ScriptError() const override {
    if (throwOnQuery) throw std::runtime_error("clip information failed");
    return scriptError;
  }
  std::vector<FakeStream> streams;
  // Kept apart from streams.size() so that a file can announce more streams than it delivers, or
  // report a failure with -1.
  int count = 0;
  std::string scriptError;
  bool throwOnQuery = false;
};

FakeFile* next = nullptr;  // handed out by the opener below
// Ownership passes to the caller, and `next` is cleared so that one file is not handed out, and
// deleted, twice.
std::unique_ptr<AviFile> OpenNext(const char*, std::string* error) {
  if (!next) {
    *error = "AVI: cannot open 'x': No such file or directory";
    return nullptr;
  }
  std::unique_ptr<AviFile> f(next);
  next = nullptr;
  return f;
}

std::string Captured(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

TEST(AviFileParser, FailuresAndTheirMessages) {
  std::string out = Captured([] { EXPECT_FALSE(tzAviFileParser(nullptr).IsOk()); });
  EXPECT_EQ(out, "no filename\n");

  out = Captured([] {
    // `next` is still null here, so the opener fails and its text has to come back through
    // GetErrorDetail.
    tzAviFileParser p("x.avi", OpenNext);
    EXPECT_FALSE(p.IsOk());
    EXPECT_EQ(p.GetErrorDetail(), "AVI: cannot open 'x': No such file or directory");
  });
  EXPECT_EQ(out, "");

  out = Captured([] {
    next = new FakeFile;
    next->scriptError = "Trim: invalid length (a.avs, line 3, column 7)";
    tzAviFileParser p("a.avs", OpenNext);
    EXPECT_FALSE(p.IsOk());
    EXPECT_EQ(p.CountStreams(StreamKind::Video), 0);
    EXPECT_EQ(p.GetErrorDetail(), "Trim: invalid length (a.avs, line 3, column 7)");
  });
  EXPECT_EQ(out, "");  // a failed script is reported by the caller, not here

  out = Captured([] {
    next = new FakeFile;
    next->throwOnQuery = true;
    EXPECT_FALSE(tzAviFileParser("a.avs", OpenNext).IsOk());
  });
  EXPECT_EQ(out, "avs error\n");

  out = Captured([] {
    next = new FakeFile;
    next->count = -1;
    EXPECT_FALSE(tzAviFileParser("a.avi", OpenNext).IsOk());
  });
  EXPECT_EQ(out, "AviFileInfo\n");

  out = Captured([] {
    next = new FakeFile;
    tzAviFileParser p("empty.avi", OpenNext);  // no streams is not a failure here
    EXPECT_TRUE(p.IsOk());
    EXPECT_EQ(p.GetStream(0, StreamKind::Video), nullptr);
  });
  EXPECT_EQ(out, "");
}

TEST(AviFileParser, StreamsByKind) {
  next = new FakeFile;
  // The kinds are mixed so that a number within a kind differs from the place in the file: video 1
  // is the file's stream 3.
  next->streams = {FakeStream(tzFourCC("txts")), FakeStream(tzFourCC("auds")), FakeStream(tzFourCC("vids")),
                   FakeStream(tzFourCC("vids"))};
  next->count = 5;  // the fifth stream cannot be delivered
  tzAviFileParser p("x.avi", OpenNext);
  ASSERT_TRUE(p.IsOk());
  EXPECT_EQ(p.GetStreamCount(), 5);
  EXPECT_EQ(p.CountStreams(StreamKind::Video), 2);
  EXPECT_EQ(p.CountStreams(StreamKind::Audio), 1);
  // Neither the "txts" stream nor the undeliverable fifth one counts as Other.
  EXPECT_EQ(p.CountStreams(StreamKind::Other), 0);
  EXPECT_EQ(p.GetStream(2, StreamKind::Video), nullptr);
  EXPECT_EQ(p.GetStream(-1, StreamKind::Video), nullptr);
  tzAviFileRawStream* video = p.GetStream(1, StreamKind::Video);
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->IsVideo());
  EXPECT_FALSE(video->IsAudio());
  EXPECT_TRUE(p.GetStream(0, StreamKind::Audio)->IsAudio());
  EXPECT_EQ(video->GetEnd(), 3);
  int size = 0;
  video->ReadSample(2, nullptr, 0, &size);
  EXPECT_EQ(size, 3);
  char small[2];
  // Sample 2 has 3 bytes, one more than the buffer holds.
  EXPECT_FALSE(video->ReadSample(2, small, 2, &size));
  EXPECT_TRUE(video->IsKeyFrame(2));
  EXPECT_FALSE(video->IsKeyFrame(3));
}

}  // namespace
