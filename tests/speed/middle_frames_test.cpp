// The side path of the shot pass that keeps each shot's middle frame: a worker following its
// own frames stores the middle frames of the shots it saw whole and of those across the ends
// of its frames, a record keeps the part of the logo corner that the final mask reads, and
// the store gives back what it was given, from memory or from its file, or nothing.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/MiddleFrameCrops.h"
#include "logo/LogoMatch.h"
#include "shots/BlockHistograms.h"

namespace {

constexpr int kSize = 64;
constexpr int32_t kFrames = 200;

// Differences of a run with cuts at the given frames (a cut frame starts a new shot).
std::vector<int64_t> Differences(const std::set<int32_t>& cuts) {
  std::vector<int64_t> d(kFrames, 100);
  // A cut right after another needs a far larger difference to stand out from it.
  for (int32_t c : cuts) d[size_t(c)] = cuts.count(c - 1) ? 1000000 : 100000;
  return d;
}

// The shots as the pass makes them from the same differences, as (start, end) pairs.
std::vector<std::pair<int32_t, int32_t>> ReferenceShots(const std::vector<int64_t>& d) {
  BlockHistograms detector(kSize, kSize);
  std::vector<std::pair<int32_t, int32_t>> shots{{0, 0}};
  int32_t previous = -1;
  for (int32_t k = 1; k < kFrames; ++k) {
    const int32_t m = std::min(k + 1, kFrames - 1);
    const int32_t w = k > 1 ? detector.Decide(m == previous ? 0 : d[size_t(m)]) : 0;
    previous = m;
    if (w < 0) {
      shots.back().second = k + 1;
      shots.push_back({k + 1, 0});
    }
  }
  shots.back().second = kFrames;
  return shots;
}

struct WorkerRun {
  int32_t restart;  // the frame that primes the histograms
  int32_t last;
};

struct Case {
  const char* name;
  std::set<int32_t> cuts;
  std::vector<WorkerRun> runs;  // each on a worker of its own
  int ringFrames;               // of records of the larger box
  std::set<int32_t> crossing;   // the shots across a takeover whose middle is kept: their starts
  bool varying = false;         // the guessed box changes size every few frames
  int32_t narrowAt = -1;        // from this frame on the guess is a small box inside the larger one
  std::set<int32_t> long_ = {}; // shots too long for the ring of larger records that are kept
};

// Two workers, the second taking over at frame 119, with cuts before, across and after the
// frames it needs to know the cuts (a cut needs the three differences before it), adjacent
// cuts, a cut on the last frame, and a ring too small for the longer shots. A shot across
// the takeover is kept by the worker before it when its middle lies there, else by the one
// after it when that one knows the shot's end, also when the shot begins on one of the
// takeover's first frames, whose cuts neither worker decides.
const Case kCases[] = {
    {"TwoWorkers", {10, 11, 40, 100, 121, 130, 160, 199}, {{1, 119}, {119, 199}}, 1000, {100}},
    {"OneWorkerSmallRing", {10, 14, 40, 100, 104, 199}, {{1, 199}}, 3, {}},
    {"CutsJustAfterATakeOver", {60, 122, 123, 150}, {{1, 119}, {119, 199}}, 1000, {60}},
    {"CutsOnATakeOversFirstFrames", {60, 121, 150, 162}, {{1, 119}, {119, 199}}, 1000, {60}},
    {"MiddleAfterTheTakeOver", {20, 100, 160}, {{1, 119}, {119, 199}}, 1000, {100}},
    {"ShotOverAWholeRun", {20, 180}, {{1, 69}, {69, 139}, {139, 199}}, 1000, {20}},
    // Records of two sizes in a small ring, which then fills and wraps unevenly.
    {"RecordsOfTwoSizes", {10, 14, 40, 100, 104, 199}, {{1, 199}}, 3, {}, true},
    // The guess narrows while the ring is full of records of the larger box, which has
    // wrapped: they are cut down, and the frame that finds the ring full and the long shot's
    // middle (both frame 22) stay.
    {"GuessNarrowsInAFullRing", {10, 34, 100, 199}, {{1, 199}}, 6, {}, false, 22, {10}},
    // A run that begins inside a long shot keeps every frame of it until its first cut, in a
    // ring that has not wrapped when the guess narrows.
    {"LongShotAtARunsStart", {130, 199}, {{50, 199}}, 6, {0}, false, 56, {0}},
};

// Frame m: luma (m + 3x + 7y) % 251, so that a record cut from the wrong rows or columns
// shows.
void Fill(std::vector<uint8_t>& luma, int32_t m) {
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) luma[size_t(y) * kSize + size_t(x)] = uint8_t((m + 3 * x + 7 * y) % 251);
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Follower : public ::testing::TestWithParam<Case> {};

TEST_P(Follower, StoresTheMiddleFramesOfItsShotsAndOfThoseAcrossItsEnds) {
  const Case& c = GetParam();
  const std::vector<int64_t> d = Differences(c.cuts);
  const MiddleCropLayout layout(kSize, kSize);
  const CropBox large{3, 0, 1, 12, 11}, small{2, 0, 0, 3, 2}, inner{3, 4, 5, 3, 2};
  MiddleCropGuess guess;
  guess.Offer(1, large);
  MiddleCropStore store(size_t(1) << 20);
  std::vector<uint8_t> luma(size_t(kSize) * kSize);
  for (size_t w = 0; w < c.runs.size(); ++w) {
    MiddleFrameFollower follower(layout, size_t(c.ringFrames) * layout.RecordBytes(large), kSize, kSize, kFrames, store,
                                 guess);
    for (int32_t m = c.runs[w].restart; m <= c.runs[w].last; ++m) {
      if (c.varying) guess.Offer(m, m / 5 % 2 ? small : large);
      if (m == c.narrowAt) guess.Offer(m, inner);
      Fill(luma, m);
      const bool restart = m == c.runs[w].restart;
      follower.See(PassFrame{int(w), m, luma.data(), kSize, restart ? 0 : d[size_t(m)], restart, false});
    }
    follower.Finish();
  }

  size_t expected = 0;
  std::vector<uint8_t> record;
  for (const auto& [start, end] : ReferenceShots(d)) {
    const int32_t middle = start + ((end - start) >> 1);
    // A worker keeps a shot that begins after its first frame (or is the first) and ends
    // where it decides cuts exactly, with the three differences before them; its ring must
    // hold the middle when the shot ends, which the small ring does for shots of up to twice
    // its length.
    bool whole = false;
    for (const WorkerRun& r : c.runs)
      whole = whole || (((end <= r.last && end - 3 >= r.restart + 1) || (end == kFrames && r.last == kFrames - 1)) &&
                        (start == 0 ? r.restart == 1 : start > r.restart));
    const bool stored = store.Get(middle, record);
    if (c.ringFrames >= 1000 || end - start <= 2 * c.ringFrames || c.long_.count(start)) {
      EXPECT_EQ(stored, whole || c.crossing.count(start)) << "shot " << start << ".." << end;
    }
    expected += stored ? 1 : 0;
  }
  EXPECT_GT(expected, 2u);
  // Whatever was stored is the record of its own frame, with the box guessed when it was read
  // or the narrower one it was cut down to.
  std::vector<uint8_t> cut(layout.RecordBytes(large));
  for (int32_t middle = 0; middle < kFrames; ++middle) {
    if (store.Get(middle, record)) {
      const CropBox box = MiddleCropLayout::BoxOf(record.data());
      const CropBox wanted = c.varying && middle / 5 % 2 ? small : c.narrowAt >= 0 && middle >= c.narrowAt ? inner : large;
      auto same = [](const CropBox& a, const CropBox& b) { return a.Holds(b) && b.Holds(a); };
      EXPECT_TRUE(same(box, wanted) || (c.narrowAt >= 0 && same(box, inner))) << middle;
      Fill(luma, middle);
      ASSERT_EQ(record.size(), layout.Cut(luma.data(), kSize, box, cut.data())) << middle;
      ASSERT_TRUE(std::equal(record.begin(), record.end(), cut.begin())) << middle;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Follower, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The guess follows the newest sums, from the most samples: a narrower box replaces the
// whole corner the first samples name, a guess from fewer samples (offered late) or of no
// logo (samples in a break) changes nothing, and another corner on more samples takes over.
TEST(MiddleCropGuess, FollowsTheGuessFromTheMostSamples) {
  MiddleCropGuess guess;
  auto same = [](const CropBox& a, const CropBox& b) { return a.Holds(b) && b.Holds(a); };
  EXPECT_EQ(guess.Current().corner, -1);
  guess.Offer(1, CropBox{1, 0, 0, 60, 50});
  guess.Offer(3, CropBox{1, 10, 20, 30, 40});
  EXPECT_TRUE(same(guess.Current(), CropBox{1, 10, 20, 30, 40}));
  guess.Offer(9, CropBox{});
  guess.Offer(2, CropBox{1, 5, 30, 10, 40});
  EXPECT_TRUE(same(guess.Current(), CropBox{1, 10, 20, 30, 40}));
  guess.Offer(4, CropBox{2, 0, 0, 8, 8});
  EXPECT_TRUE(same(guess.Current(), CropBox{2, 0, 0, 8, 8}));
}

std::vector<uint8_t> Record(size_t bytes, uint8_t value) { return std::vector<uint8_t>(bytes, value); }

TEST(MiddleCropStore, SpillsBeyondItsMemoryAndLeavesOutWhatItCannotStore) {
  std::vector<uint8_t> out;
  {
    MiddleCropStore store(1500);
    store.Put(5, Record(1000, 5).data(), 1000);
    store.Put(7, Record(700, 7).data(), 700);
    store.Put(9, Record(300, 9).data(), 300);  // fits in memory beside the first
    store.Put(8, Record(301, 8).data(), 301);
    EXPECT_EQ(store.Spilled(), 2u);
    for (auto [f, bytes] : {std::pair{5, 1000}, {7, 700}, {9, 300}, {8, 301}}) {
      ASSERT_TRUE(store.Get(f, out)) << f;
      EXPECT_EQ(out, Record(size_t(bytes), uint8_t(f))) << f;
    }
    EXPECT_FALSE(store.Get(6, out));
  }
  // A frame stored again: a record whose box the held one's holds is dropped, any other
  // replaces it, in memory while it fits there and else in the file, and a reader finds the
  // new one wherever the old one was.
  {
    const MiddleCropLayout layout(64, 64);
    const CropBox none{}, wide{0, 0, 0, 10, 10}, narrow{0, 2, 2, 4, 4}, other{1, 0, 0, 4, 4};
    auto recordOf = [&](const CropBox& box, uint8_t value) {
      std::vector<uint8_t> luma(64 * 64, value), r(layout.RecordBytes(box));
      layout.Cut(luma.data(), 64, box, r.data());
      return r;
    };
    const std::vector<uint8_t> a = recordOf(none, 1), b = recordOf(wide, 2), c = recordOf(narrow, 3),
                               d = recordOf(other, 4);
    for (size_t memory : {size_t(1) << 20, a.size(), size_t(0)}) {
      MiddleCropStore store(memory);
      store.Put(4, a.data(), a.size());
      store.Put(4, b.data(), b.size());  // moves to the file when memory holds only the first
      ASSERT_TRUE(store.Get(4, out)) << memory;
      EXPECT_EQ(out, b) << memory;
      store.Put(4, c.data(), c.size());
      store.Put(4, a.data(), a.size());
      ASSERT_TRUE(store.Get(4, out)) << memory;
      EXPECT_EQ(out, b) << memory;
      store.Put(4, d.data(), d.size());
      ASSERT_TRUE(store.Get(4, out)) << memory;
      EXPECT_EQ(out, d) << memory;
      EXPECT_EQ(store.Stored(), 1u) << memory;
      EXPECT_EQ(store.Spilled(), memory == 0 ? 1u : 0u) << memory;
    }
  }
  // No temporary file can be made: the record is left out, and the caller decodes the frame.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent-folder/for-the-test", 1);
  {
    MiddleCropStore store(0);
    store.Put(3, Record(1000, 3).data(), 1000);
    EXPECT_FALSE(store.Get(3, out));
    EXPECT_EQ(store.Stored(), 0u);
  }
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

// The spill file stops at its bound: what would go past it is left out (and decoded again),
// what fits after it still goes in. Its default bound is a quarter of the free space, or a
// fixed bound where the folder's file system lives in memory.
TEST(MiddleCropStore, SpillFileKeepsToItsBound) {
  std::vector<uint8_t> out;
  MiddleCropStore store(0, 2500);
  store.Put(1, Record(1000, 1).data(), 1000);
  store.Put(2, Record(1000, 2).data(), 1000);
  store.Put(3, Record(1000, 3).data(), 1000);  // 3000 bytes: over
  store.Put(4, Record(500, 4).data(), 500);    // 2500: just fits
  EXPECT_EQ(store.Spilled(), 3u);
  for (int f : {1, 2, 4}) {
    ASSERT_TRUE(store.Get(f, out)) << f;
    EXPECT_EQ(out.front(), uint8_t(f)) << f;
  }
  EXPECT_FALSE(store.Get(3, out));

  // A frame whose new record outgrows the memory and finds no room in the file is left out:
  // its old record's memory is given up, so it must not be found as an empty record.
  {
    const MiddleCropLayout layout(64, 64);
    std::vector<uint8_t> luma(64 * 64, 9);
    const CropBox wide{0, 0, 0, 10, 10};
    std::vector<uint8_t> small(layout.RecordBytes(CropBox{})), large(layout.RecordBytes(wide));
    layout.Cut(luma.data(), 64, CropBox{}, small.data());
    layout.Cut(luma.data(), 64, wide, large.data());
    MiddleCropStore full(small.size(), 1);
    full.Put(6, small.data(), small.size());
    full.Put(6, large.data(), large.size());
    EXPECT_FALSE(full.Get(6, out));
    EXPECT_EQ(full.Stored(), 0u);
  }

  for (const char* folder : {"/dev/shm", "."}) {
    char path[64];
    std::snprintf(path, sizeof path, "%s/vantrel-spill-test-XXXXXX", folder);
    const FileDescriptor fd(mkstemp(path));
    if (fd.Get() < 0) continue;
    unlink(path);
    struct statfs fs;
    ASSERT_EQ(fstatfs(fd.Get(), &fs), 0);
    const size_t limit = SpillFileLimit(fd.Get());
    if (fs.f_type == TMPFS_MAGIC) EXPECT_EQ(limit, kMemoryBackedSpillBytes) << folder;
    else EXPECT_LE(limit, size_t(uint64_t(fs.f_blocks) * uint64_t(fs.f_bsize) / 4)) << folder;
  }
}

// A record holding the box a mask needs gives exactly the logo match of the whole frame; one
// that misses a row or column of it, or holds another corner, is not taken.
TEST(MiddleCropLayout, RecordsThatHoldTheMaskMatchAsTheFrameDoes) {
  constexpr int W = 320, H = 240;
  const MiddleCropLayout layout(W, H);
  std::vector<uint8_t> luma(size_t(W) * H);
  uint32_t state = 12345;
  for (auto& v : luma) v = uint8_t((state = state * 1103515245u + 12345u) >> 24);
  for (int corner : {0, 3}) {
    const LogoRegion& r = layout.corners[corner];
    LogoMask mask;
    mask.x = r.x, mask.y = r.y, mask.width = r.width, mask.height = r.height;
    mask.binarizationThreshold = 60;
    mask.mask = std::make_unique<uint8_t[]>(size_t(r.width) * size_t(r.height));
    // A ring of logo pixels, one touching the region's left edge.
    for (int y = 10; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        if (y == 10 || y == 29 || x == 0 || x == 39) mask.mask[size_t(y) * size_t(r.width) + size_t(x)] = 1, ++mask.maskPixelCount;
    const CropBox need = layout.NeededBy(mask);
    EXPECT_EQ(need.corner, corner);
    EXPECT_EQ(need.x, 0);
    EXPECT_EQ(need.y, 9);
    EXPECT_EQ(need.width, 41);
    EXPECT_EQ(need.height, 22);

    std::vector<uint8_t> region(size_t(r.width) * size_t(r.height)), edges(region.size());
    const double edge = ComputeEdgeLogoMatch(mask, luma.data(), W, region.data(), edges.data());
    const double alpha = ComputeAlphaLogoMatch(mask, luma.data(), W, region.data());
    ASSERT_GT(edge, 0.0);
    for (const CropBox& box : {need, CropBox{corner, 0, 0, r.width, r.height}, layout.GuessFor(corner, mask.mask.get())}) {
      ASSERT_TRUE(box.Holds(need));
      std::vector<uint8_t> record(layout.RecordBytes(box));
      ASSERT_EQ(layout.Cut(luma.data(), W, box, record.data()), record.size());
      std::fill(region.begin(), region.end(), uint8_t(7));
      layout.Region(record.data(), region.data());
      EXPECT_EQ(EdgeLogoMatchOfRegion(mask, region.data(), edges.data()), edge);
      EXPECT_EQ(AlphaLogoMatchOfRegion(mask, region.data()), alpha);
    }
    for (const CropBox& box : {CropBox{corner, need.x + 1, need.y, need.width - 1, need.height},
                               CropBox{corner, need.x, need.y, need.width, need.height - 1},
                               CropBox{corner ^ 1, need.x, need.y, need.width, need.height}, CropBox{}})
      EXPECT_FALSE(box.Holds(need));
  }
  // Without a logo the borders are all that is read: any record serves.
  EXPECT_TRUE(CropBox{}.Holds(CropBox{}));
}

}  // namespace
