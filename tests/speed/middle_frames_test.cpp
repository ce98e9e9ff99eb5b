// The side path of the shot pass that keeps each shot's middle frame: a worker following its
// own frames stores exactly the middle frames of the shots it saw whole, and the store gives
// back what it was given, from memory or from its file, or nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/MiddleFrameCrops.h"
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
  int ringFrames;
};

// Two workers, the second taking over at frame 120, with cuts before, across and after the
// frames it needs to know the cuts (a cut needs the three differences before it), adjacent
// cuts, a cut on the last frame, and a ring too small for the longer shots.
const Case kCases[] = {
    {"TwoWorkers", {10, 11, 40, 100, 121, 130, 160, 199}, {{1, 119}, {119, 199}}, 1000},
    {"OneWorkerSmallRing", {10, 14, 40, 100, 104, 199}, {{1, 199}}, 3},
    {"CutsJustAfterATakeOver", {60, 122, 123, 150}, {{1, 119}, {119, 199}}, 1000},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Follower : public ::testing::TestWithParam<Case> {};

TEST_P(Follower, StoresTheMiddleFramesOfTheShotsItSawWhole) {
  const Case& c = GetParam();
  const std::vector<int64_t> d = Differences(c.cuts);
  const MiddleCropLayout layout(kSize, kSize);
  MiddleCropStore store(layout.RecordBytes(), size_t(1) << 20);
  std::vector<uint8_t> luma(size_t(kSize) * kSize);
  for (size_t w = 0; w < c.runs.size(); ++w) {
    MiddleFrameFollower follower(layout, c.ringFrames, kSize, kSize, kFrames, store);
    for (int32_t m = c.runs[w].restart; m <= c.runs[w].last; ++m) {
      std::fill(luma.begin(), luma.end(), uint8_t(m % 251));
      const bool restart = m == c.runs[w].restart;
      follower.See(PassFrame{int(w), m, luma.data(), kSize, restart ? 0 : d[size_t(m)], restart, false});
    }
  }

  size_t expected = 0;
  std::vector<uint8_t> record(layout.RecordBytes());
  for (const auto& [start, end] : ReferenceShots(d)) {
    const int32_t middle = start + ((end - start) >> 1);
    // A worker knows a shot whole when it saw its first cut with the three frames before it,
    // or the shot is the first; its ring must hold the middle when the shot ends, which the
    // small ring does for shots of up to twice its length.
    bool whole = false;
    for (const WorkerRun& r : c.runs)
      whole = whole || ((end <= r.last || (end == kFrames && r.last == kFrames - 1)) &&
                        (start == 0 ? r.restart == 1 : start - 3 >= r.restart + 1));
    const bool stored = store.Get(middle, record.data());
    if (c.ringFrames >= 1000 || end - start <= 2 * c.ringFrames) {
      EXPECT_EQ(stored, whole) << "shot " << start << ".." << end;
    }
    if (stored) {
      ++expected;
      EXPECT_EQ(layout.Corner(record.data(), 3)[0], uint8_t(middle % 251)) << middle;
    }
  }
  // Nothing but middle frames.
  EXPECT_EQ(store.Stored(), expected);
  EXPECT_GT(expected, 2u);
}

INSTANTIATE_TEST_SUITE_P(Runs, Follower, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

std::vector<uint8_t> Record(size_t bytes, uint8_t value) { return std::vector<uint8_t>(bytes, value); }

TEST(MiddleCropStore, SpillsBeyondItsMemoryAndLeavesOutWhatItCannotStore) {
  const size_t bytes = 1000;
  std::vector<uint8_t> out(bytes);
  {
    MiddleCropStore store(bytes, 1500);
    store.Put(5, Record(bytes, 5).data());
    store.Put(7, Record(bytes, 7).data());
    store.Put(9, Record(bytes, 9).data());
    store.Put(7, Record(bytes, 70).data());  // a frame is stored once
    EXPECT_EQ(store.Spilled(), 2u);
    for (uint8_t f : {5, 7, 9}) {
      ASSERT_TRUE(store.Get(f, out.data())) << int(f);
      EXPECT_EQ(out, Record(bytes, f)) << int(f);
    }
    EXPECT_FALSE(store.Get(6, out.data()));
  }
  // No temporary file can be made: the record is left out, and the caller decodes the frame.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent-folder/for-the-test", 1);
  {
    MiddleCropStore store(bytes, 0);
    store.Put(3, Record(bytes, 3).data());
    EXPECT_FALSE(store.Get(3, out.data()));
    EXPECT_EQ(store.Stored(), 0u);
  }
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

}  // namespace
