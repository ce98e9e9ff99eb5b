// The worker clips: opened side by side and refused unless every one shows the analyzer's
// video; one thread per worker beside the calling thread's own work; and each worker's frame
// reader, which decodes on from the last frame and keeps the old picture when a read fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/FrameReader.h"
#include "core/FrameWorkers.h"
#include "tests/support/MemorySource.h"
#include "mediatypes/tzColorType.h"

namespace {

// A YV12 clip whose luma samples all hold the frame number (mod 256); reads of the frames in
// `failing` fail. It logs the frames it was asked for.
class NumberClip final : public Clip {
 public:
  explicit NumberClip(ClipInfo i, std::set<int> f = {}) : info(i), failing(std::move(f)) {}
  const ClipInfo& Info() const override { return info; }
  bool GetFrame(int n, uint8_t* dst) override {
    reads.push_back(n);
    if (failing.count(n)) return false;
    std::memset(dst, n & 0xff, size_t(info.width) * size_t(info.height));
    return true;
  }
  std::vector<int> reads;

 private:
  ClipInfo info;
  std::set<int> failing;
};

ClipInfo Yv12(int width, int height, int frames) {
  ClipInfo info;
  info.width = width;
  info.height = height;
  info.colorType = tzColorType::YV12;
  info.frameCount = frames;
  return info;
}

struct OpenCase {
  const char* name;
  int count;
  int referenceColorType;
  int oddOne;        // the worker whose clip differs, or -1
  ClipInfo oddInfo;  // its clip (width 0: it fails to open)
  bool ok;
};

const OpenCase kOpenCases[] = {
    {"AllShowTheVideo", 4, tzColorType::YV12, -1, {}, true},
    {"OneWorker", 1, tzColorType::YV12, -1, {}, true},
    {"NoWorkers", 0, tzColorType::YV12, -1, {}, false},
    {"OneFailsToOpen", 4, tzColorType::YV12, 2, {}, false},
    {"OtherFrameCount", 3, tzColorType::YV12, 0, Yv12(64, 48, 99), false},
    {"OtherSize", 3, tzColorType::YV12, 2, Yv12(64, 50, 100), false},
    {"Yuy2Clip", 3, tzColorType::YV12, 1, [] {
       ClipInfo info = Yv12(64, 48, 100);
       info.colorType = tzColorType::YUY2;
       return info;
     }(), false},
    // Any colour type, as long as the clips show the reference's.
    {"Yuy2Reference", 3, tzColorType::YUY2, -1, {}, true},
    {"Yv12ClipOfAYuy2Reference", 3, tzColorType::YUY2, 2, Yv12(64, 48, 100), false},
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class FrameWorkersOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(FrameWorkersOpen, RefusesClipsThatShowAnotherVideo) {
  const OpenCase& c = GetParam();
  MemorySource reference(64, 48, 100, c.referenceColorType, [](int, uint8_t*, int, int) {});
  std::atomic<int> opened{0};
  // Each clip is opened for its worker: the odd one is the clip of that worker.
  auto open = [&](int worker) -> ClipPtr {
    opened.fetch_add(1);
    ClipInfo same = Yv12(64, 48, 100);
    same.colorType = c.referenceColorType;
    if (worker != c.oddOne) return std::make_shared<NumberClip>(same);
    if (c.oddInfo.width == 0) return nullptr;
    return std::make_shared<NumberClip>(c.oddInfo);
  };
  FrameWorkers workers(c.count, open, reference);
  EXPECT_EQ(opened.load(), c.count);
  EXPECT_EQ(workers.Ok(), c.ok);
  EXPECT_EQ(workers.Count(), c.count);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameWorkersOpen, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST(FrameWorkers, RunsEachWorkerOnItsOwnThreadBesideTheCallersWork) {
  MemorySource reference(64, 48, 100, tzColorType::YV12, [](int, uint8_t*, int, int) {});
  FrameWorkers workers(5, [](int) { return std::make_shared<NumberClip>(Yv12(64, 48, 100)); }, reference);
  ASSERT_TRUE(workers.Ok());
  std::mutex mutex;
  std::vector<int> ran;
  std::set<std::thread::id> threads;
  std::atomic<int> finished{0};
  bool meanwhileOnCaller = false;
  workers.Run(
      [&](int worker) {
        // Each worker reads its own clip.
        uint8_t frame[64 * 48 + 2 * 32 * 24];
        workers.Source(worker).GetFrame(worker, frame);
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(worker);
        threads.insert(std::this_thread::get_id());
        finished.fetch_add(1);
      },
      [&] { meanwhileOnCaller = true; });
  // Run returns only once every worker has ended.
  EXPECT_EQ(finished.load(), 5);
  EXPECT_TRUE(meanwhileOnCaller);
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(threads.size(), 5u);
  EXPECT_FALSE(threads.count(std::this_thread::get_id()));
  for (int w = 0; w < 5; ++w) EXPECT_EQ(static_cast<NumberClip&>(workers.Source(w)).reads, std::vector<int>{w});
}

TEST(FrameReader, DecodesOnAndKeepsThePictureOfAFailedRead) {
  NumberClip clip(Yv12(16, 8, 50), {7, 8});
  FrameReader reader(clip);
  EXPECT_EQ(reader.Width(), 16);
  EXPECT_EQ(reader.Height(), 8);
  // Before any frame: zero; a failed first read keeps that.
  EXPECT_EQ(reader.Read(8)[0], 0);
  EXPECT_EQ(reader.Read(5)[0], 5);
  EXPECT_EQ(reader.Read(5)[16 * 8 - 1], 5);  // the same frame again is not read again
  EXPECT_EQ(reader.ReadNext()[0], 6);
  EXPECT_EQ(reader.ReadNext()[0], 6);  // 7 fails: frame 6 stays
  EXPECT_EQ(reader.ReadNext()[0], 6);  // 8 fails too
  EXPECT_EQ(reader.ReadNext()[0], 9);  // and the reader goes on after them
  EXPECT_EQ(reader.Read(40)[0], 40);
  EXPECT_EQ(clip.reads, (std::vector<int>{8, 5, 6, 7, 8, 9, 40}));
}

// A YV12 clip that hands out its luma in place with padded rows: row y of frame n holds
// n + y, the padding 0xEE.
class PaddedLumaClip final : public Clip {
 public:
  explicit PaddedLumaClip(ClipInfo i) : info(i), plane(size_t(i.width + kPad) * size_t(i.height)) {}
  const ClipInfo& Info() const override { return info; }
  bool GetFrame(int, uint8_t*) override { return false; }
  PlaneView LumaInPlace(int n) override {
    ++lumaReads;
    std::fill(plane.begin(), plane.end(), uint8_t(0xEE));
    for (int y = 0; y < info.height; ++y)
      std::memset(plane.data() + size_t(y) * (info.width + kPad), (n + y) & 0xff, size_t(info.width));
    return {plane.data(), info.width + kPad};
  }
  static constexpr int kPad = 5;
  int lumaReads = 0;

 private:
  ClipInfo info;
  std::vector<uint8_t> plane;
};

TEST(FrameReader, HandsOutTheClipsLumaInPlaceAndPacksItOnlyForPlainReads) {
  PaddedLumaClip clip(Yv12(16, 8, 50));
  FrameReader reader(clip);
  const PlaneView inPlace = reader.ReadLuma(3);
  EXPECT_EQ(inPlace.stride, 16 + PaddedLumaClip::kPad);
  EXPECT_EQ(inPlace.data[7 * inPlace.stride], 3 + 7);
  const uint8_t* packed = reader.Read(3);  // the same frame: packed, not read again
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(packed[y * 16 + x], 3 + y) << x << "," << y;
  EXPECT_EQ(reader.Read(3), packed);
  EXPECT_EQ(reader.ReadNextLuma().data[0], 4);
  EXPECT_EQ(reader.ReadNext()[16 * 7 + 15], 5 + 7);
  EXPECT_EQ(clip.lumaReads, 3);
  // Its chroma does not lie in place (the clip keeps none): the reader hands out none.
  EXPECT_EQ(reader.Chroma().u.data, nullptr);
}

// The chroma of the frame read last, from a whole frame in the plain layout (Y = n, V = n + 1,
// U = n + 2); none before the first frame.
TEST(FrameReader, HandsOutTheChromaOfThePlainFrame) {
  class PlainClip final : public Clip {
   public:
    const ClipInfo& Info() const override { return info; }
    bool GetFrame(int n, uint8_t* dst) override {
      std::memset(dst, n, 16 * 8);
      std::memset(dst + 16 * 8, n + 1, 8 * 4);
      std::memset(dst + 16 * 8 + 8 * 4, n + 2, 8 * 4);
      return true;
    }
    ClipInfo info = Yv12(16, 8, 50);
  } clip;
  FrameReader reader(clip);
  EXPECT_EQ(reader.Chroma().u.data, nullptr);
  reader.Read(5);
  const ChromaView chroma = reader.Chroma();
  ASSERT_NE(chroma.u.data, nullptr);
  EXPECT_EQ(chroma.width, 8);
  EXPECT_EQ(chroma.height, 4);
  EXPECT_EQ(chroma.v.data[0], 6);
  EXPECT_EQ(chroma.u.data[chroma.u.stride * 3 + 7], 7);
}

}  // namespace
