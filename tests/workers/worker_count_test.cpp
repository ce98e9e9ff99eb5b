// How many worker threads a run takes, and how many decoder threads each: the threads setting
// bounds the workers, larger pictures, longer recordings and longer scripts never make more
// threads busy, and no input, however large or degenerate, gives fewer than one worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>

#include "app/FrameStages.h"

namespace {

const int kCores = int(std::max(1u, std::thread::hardware_concurrency()));

struct CountCase {
  const char* name;
  int setting;
  int width, height, frames;
  int minWorkers, maxWorkers;
};

const CountCase kCounts[] = {
    // Small pictures: the setting decides.
    {"SequentialAskedFor", 1, 720, 576, 15000, 1, 1},
    {"FourAskedFor", 4, 720, 576, 15000, 4, 4},
    {"ZeroMeansTheCores", 0, 320, 240, 100, 1, kCores},
    {"MostThreadsAllowed", 256, 160, 120, 100, 2, 256},
    // Pictures or recordings too large for a second decoder: one worker, never none.
    {"HugePictures", 16, 16384, 16384, 100, 1, 1},
    {"EndlessRecording", 16, 1920, 1080, INT_MAX, 1, 1},
    {"NoPicture", 3, 0, 0, 0, 1, 3},
    {"NegativeSizes", 3, -720, -576, -5, 1, 3},
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class WorkerCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(WorkerCount, StaysWithinTheSettingAndTheMemory) {
  const CountCase& c = GetParam();
  const FrameStages::Plan plan = FrameStages::PlanWorkers(c.setting, c.width, c.height, c.frames, 100, 0);
  EXPECT_GE(plan.workers, c.minWorkers);
  EXPECT_LE(plan.workers, c.maxWorkers);
  EXPECT_GE(plan.decoderThreads, 1);
  // The sequential stages decode on the analyzer's own source.
  if (plan.workers == 1) {
    EXPECT_EQ(plan.decoderThreads, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerCount, ::testing::ValuesIn(kCounts),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// The threads kept busy, at most one per asked thread.
int Busy(int setting, int width, int height, int frames, size_t scriptBytes) {
  const FrameStages::Plan plan = FrameStages::PlanWorkers(setting, width, height, frames, scriptBytes, 0);
  return plan.workers == 1 ? 1 : std::min(plan.Threads(), setting);
}

// Larger pictures, longer recordings and longer scripts never keep more threads busy.
TEST(WorkerCount, FallsWithPictureSizeLengthAndScript) {
  const int sizes[][2] = {{320, 240}, {720, 576}, {1280, 720}, {1920, 1080}, {3840, 2160}, {7680, 4320}};
  const int lengths[] = {100, 15000, 180000, 2000000};
  const size_t scripts[] = {100, 100000, size_t(1) << 20, size_t(16) << 20};
  for (int setting : {2, 15, 64}) {
    for (int frames : lengths) {
      int previous = INT_MAX;
      for (const auto& size : sizes) {
        const int busy = Busy(setting, size[0], size[1], frames, 100);
        EXPECT_LE(busy, previous) << setting << " threads, " << size[0] << "x" << size[1] << ", " << frames << " frames";
        previous = busy;
      }
    }
    for (const auto& size : sizes) {
      int previous = INT_MAX;
      for (int frames : lengths) {
        const int busy = Busy(setting, size[0], size[1], frames, 100);
        EXPECT_LE(busy, previous) << setting << " threads, " << size[0] << "x" << size[1] << ", " << frames << " frames";
        previous = busy;
      }
      previous = INT_MAX;
      for (size_t bytes : scripts) {
        const int busy = Busy(setting, size[0], size[1], 15000, bytes);
        EXPECT_LE(busy, previous) << setting << " threads, " << size[0] << "x" << size[1] << ", script of " << bytes;
        previous = busy;
      }
    }
  }
}

}  // namespace
