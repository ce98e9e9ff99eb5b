// The shot pass's work items begin at the source's key frames: a worker that starts or takes
// over items seeks only to key frames, reads on one frame past its last item for the
// difference across the boundary, and every frame still reaches the visitors once, with the
// same shots and black frames as the sequential pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/FrameWorkers.h"
#include "core/RecordingAnalyzer.h"
#include "mediatypes/tzColorType.h"
#include "shots/ShotPass.h"
#include "tests/support/MemorySource.h"

namespace {

using Ints = std::vector<int32_t>;

struct StartsCase {
  const char* name;
  Ints keys;
  int32_t frameCount;
  int32_t length;
  Ints starts;
};

const StartsCase kStartsCases[] = {
    // Frame 0 is a key but the pass reads from frame 1; then one item per key or per two.
    {"EveryKey", {0, 50, 100, 150}, 200, 31, {1, 50, 100, 150}},
    {"EverySecondKey", {0, 50, 100, 150}, 200, 60, {1, 100}},
    {"UnevenKeys", {0, 12, 40, 47, 90, 91, 130}, 140, 20, {1, 40, 90, 130}},
    // No keys known: fixed items, the last one shorter.
    {"NoKeys", {}, 100, 16, {1, 17, 33, 49, 65, 81, 97}},
    // Keys too far apart for sharing the work out: fixed cuts until the next key is near.
    {"KeysFarApart", {0, 1000}, 1100, 100, {1, 101, 201, 1000}},
    {"FarAfterTheLastKey", {0, 40}, 700, 30, {1, 40, 70, 100, 130, 160, 190, 220}},
    {"TwoFrames", {0}, 2, 16, {1}},
    {"OneFrame", {0}, 1, 16, {}},
};

void PrintTo(const StartsCase& c, std::ostream* os) { *os << c.name; }

class ItemStartsOf : public ::testing::TestWithParam<StartsCase> {};

TEST_P(ItemStartsOf, BeginAtKeysOfAboutTheLength) {
  const StartsCase& c = GetParam();
  EXPECT_EQ(ItemStarts(c.keys, c.frameCount, c.length), c.starts);
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemStartsOf, ::testing::ValuesIn(kStartsCases),
                         [](const ::testing::TestParamInfo<StartsCase>& info) { return std::string(info.param.name); });

// Shots of 23 frames in flat greys with a ramp, every 61st frame black.
void Paint(int n, uint8_t* luma, int width, int height) {
  const uint8_t level = uint8_t(40 + 30 * ((n / 23) % 5));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) luma[size_t(y) * size_t(width) + size_t(x)] = n % 61 == 0 ? 16 : uint8_t(level + (x & 7));
}

constexpr int kWidth = 96, kHeight = 64;

// A YV12 clip of Paint's frames that names its key frames and logs its reads.
class KeyClip final : public Clip {
 public:
  KeyClip(int frames, Ints k) : keys(std::move(k)) {
    info.width = kWidth;
    info.height = kHeight;
    info.colorType = tzColorType::YV12;
    info.frameCount = frames;
  }
  const ClipInfo& Info() const override { return info; }
  bool GetFrame(int n, uint8_t* dst) override {
    reads.push_back(n);
    Paint(n, dst, kWidth, kHeight);
    std::memset(dst + kWidth * kHeight, 128, size_t(kWidth / 2) * (kHeight / 2) * 2);
    return true;
  }
  Ints KeyFrames() const override { return keys; }
  Ints reads;

 private:
  ClipInfo info;
  Ints keys;
};

struct Outcome {
  Ints cuts, black, positions, lengths;
  std::vector<double> motion;
  bool operator==(const Outcome&) const = default;
};

Outcome Of(const RecordingAnalyzer& a) {
  Outcome o{a.cutFrames, a.blackFrames, {}, {}, {}};
  for (const ShotRecord& s : a.shots) {
    o.positions.push_back(s.position);
    o.lengths.push_back(s.length);
    o.motion.push_back(s.motion);
  }
  return o;
}

struct PassCase {
  const char* name;
  int frames;
  int keyDistance;  // 0: the clip names no keys
  int workers;
};

const PassCase kPassCases[] = {
    {"ShortGops", 1500, 12, 4},
    {"LongGops", 1500, 250, 7},
    {"MoreWorkersThanGops", 400, 100, 6},
    {"NoKeys", 700, 0, 5},
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class KeyAlignedPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(KeyAlignedPass, SeeksOnlyToKeysAndMatchesTheSequentialPass) {
  const PassCase& c = GetParam();
  MemorySource source(kWidth, kHeight, c.frames, tzColorType::YV12, Paint);
  RecordingAnalyzer sequential;
  sequential.UseSource(&source);
  testing::internal::CaptureStdout();
  DetectShotsAndBlackFrames(sequential);
  testing::internal::GetCapturedStdout();
  ASSERT_GT(sequential.cutFrames.size(), 10u);
  ASSERT_GT(sequential.blackFrames.size(), 5u);

  Ints keys;
  for (int k = 0; c.keyDistance > 0 && k < c.frames; k += c.keyDistance) keys.push_back(k);
  std::mutex mutex;
  std::vector<std::shared_ptr<KeyClip>> clips;
  FrameWorkers workers(
      c.workers,
      [&](int) {
        auto clip = std::make_shared<KeyClip>(c.frames, keys);
        std::lock_guard<std::mutex> lock(mutex);
        clips.push_back(clip);
        return clip;
      },
      source);
  ASSERT_TRUE(workers.Ok());
  std::vector<int> samples(size_t(c.frames), 0), seen(size_t(c.frames), 0);
  std::vector<std::vector<PassFrame>> passFrames(size_t(c.workers));
  RecordingAnalyzer parallel;
  parallel.UseSource(&source);
  testing::internal::CaptureStdout();
  DetectShotsAndBlackFrames(
      parallel, workers,
      [&](int, int frame, const uint8_t*, ptrdiff_t) {
        std::lock_guard<std::mutex> lock(mutex);
        ++samples[size_t(frame)];
      },
      [&](int, int frame, const uint8_t*, ptrdiff_t) {
        std::lock_guard<std::mutex> lock(mutex);
        ++seen[size_t(frame)];
      },
      [&](const PassFrame& f) { passFrames[size_t(f.worker)].push_back(f); });
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Of(parallel) == Of(sequential));

  // Every frame 1 .. N - 1 reaches the frame visitor once, and the samples once each.
  for (int n = 0; n < c.frames; ++n) {
    EXPECT_EQ(seen[size_t(n)], n >= 1 ? 1 : 0) << "frame " << n;
    EXPECT_EQ(samples[size_t(n)], n >= 1 && (n - 1) % 100 == 0 ? 1 : 0) << "frame " << n;
  }
  // A worker reads on, or starts afresh at a key frame (the first frame of the pass aside).
  for (const auto& clip : clips)
    for (size_t i = 0; i < clip->reads.size(); ++i) {
      const int n = clip->reads[i];
      if ((i > 0 && n == clip->reads[i - 1] + 1) || keys.empty() || n == 1) continue;
      EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), n)) << "seek to frame " << n;
    }
  // The followers see each worker's frames in reading order, a restart exactly where it
  // starts afresh.
  for (const auto& frames : passFrames)
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_EQ(frames[i].restart, i == 0 || frames[i].frame != frames[i - 1].frame + 1) << "frame " << frames[i].frame;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyAlignedPass, ::testing::ValuesIn(kPassCases),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

}  // namespace
