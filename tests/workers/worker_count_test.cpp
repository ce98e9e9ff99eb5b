// How many worker threads a run takes: the threads setting bounds the count, and the memory
// estimate caps it, whatever the picture size and length, without ever going below one.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <string>
#include <thread>

#include "app/ParallelStages.h"

namespace {

struct CountCase {
  const char* name;
  int setting;
  int width, height, frames;
  int minWorkers, maxWorkers;
};

const int kCores = int(std::max(1u, std::thread::hardware_concurrency()));

const CountCase kCounts[] = {
    // Small pictures: the setting decides.
    {"SequentialAskedFor", 1, 720, 576, 15000, 1, 1},
    {"FourAskedFor", 4, 720, 576, 15000, 4, 4},
    {"ZeroMeansEveryCore", 0, 320, 240, 100, kCores, kCores},
    // 1080p: several workers, but not one per asked thread (34 MB and more each).
    {"HdManyAsked", 64, 1920, 1080, 7500, 2, 10},
    // Pictures or recordings too large for a second decoder: one worker, never zero.
    {"HugePictures", 16, 16384, 16384, 100, 1, 1},
    {"EndlessRecording", 16, 1920, 1080, INT_MAX, 1, 1},
    {"NoPicture", 3, 0, 0, 0, 1, 3},
    {"NegativeSizes", 3, -720, -576, -5, 1, 3},
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class WorkerCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(WorkerCount, StaysWithinTheSettingAndTheMemory) {
  const CountCase& c = GetParam();
  const int count = ParallelStages::WorkerCount(c.setting, c.width, c.height, c.frames);
  EXPECT_GE(count, c.minWorkers);
  EXPECT_LE(count, c.maxWorkers);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerCount, ::testing::ValuesIn(kCounts),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// Larger pictures and longer recordings never allow more workers.
TEST(WorkerCount, FallsWithPictureSizeAndLength) {
  const int sizes[][2] = {{320, 240}, {720, 576}, {1280, 720}, {1920, 1080}, {3840, 2160}, {7680, 4320}};
  const int lengths[] = {100, 15000, 180000, 2000000};
  for (int frames : lengths) {
    int previous = INT_MAX;
    for (const auto& size : sizes) {
      const int count = ParallelStages::WorkerCount(64, size[0], size[1], frames);
      EXPECT_LE(count, previous) << size[0] << "x" << size[1] << ", " << frames << " frames";
      previous = count;
    }
  }
  for (const auto& size : sizes) {
    int previous = INT_MAX;
    for (int frames : lengths) {
      const int count = ParallelStages::WorkerCount(64, size[0], size[1], frames);
      EXPECT_LE(count, previous) << size[0] << "x" << size[1] << ", " << frames << " frames";
      previous = count;
    }
  }
}

}  // namespace
