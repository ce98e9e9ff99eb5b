// How many workers, with how many decoder threads each, a run takes for its cores, picture
// size, length and script.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/FrameStages.h"

namespace {

struct PlanCase {
  const char* name;
  int setting;
  int width, height, frames;
  size_t scriptBytes;
  int fixedThreads;
  int minWorkers, maxWorkers;  // the workers the plan may take
  int minThreads;              // at least this many threads in all
  int maxThreadsEach;          // decoder threads of one worker, at most
};

const PlanCase kPlans[] = {
    // SD fits a worker per core, each single-threaded.
    {"SdEveryCore", 15, 720, 576, 15000, 100, 0, 15, 15, 15, 1},
    // 1080p does not: fewer workers, several threads each, still every core busy.
    {"HdEveryCoreFewerWorkers", 15, 1920, 1080, 7500, 100, 0, 4, 8, 15, 4},
    // Longer recordings hold more, leaving room for fewer decoder threads.
    {"HdTwoHours", 15, 1920, 1080, 180000, 100, 0, 3, 8, 12, 4},
    {"HdTwoCores", 2, 1920, 1080, 7500, 100, 0, 2, 2, 2, 1},
    // Where memory allows, a worker per core with one decoder thread each (it decodes faster
    // than fewer workers with frame threads).
    {"HdEightCoresWorkerEach", 8, 1920, 1080, 7500, 100, 0, 8, 8, 8, 1},
    // A script of a megabyte leaves room for two evaluations at most (whose decoders may take
    // the cores with threads of their own), one of 16 MB for none.
    {"MegabyteScript", 16, 320, 240, 100, size_t(1) << 20, 0, 1, 2, 1, 8},
    {"SixteenMegabyteScript", 16, 320, 240, 100, size_t(16) << 20, 0, 1, 1, 1, 1},
    {"SequentialAskedFor", 1, 720, 576, 15000, 100, 0, 1, 1, 1, 1},
    // Once the first worker's decoder is open, the thread count stays.
    {"DecoderThreadsKept", 16, 1920, 1080, 7500, size_t(1) << 20, 3, 1, 2, 1, 3},
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class WorkerPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(WorkerPlan, FitsTheCoresAndTheMemory) {
  const PlanCase& c = GetParam();
  const FrameStages::Plan plan =
      FrameStages::PlanWorkers(c.setting, c.width, c.height, c.frames, c.scriptBytes, c.fixedThreads);
  EXPECT_GE(plan.workers, c.minWorkers);
  EXPECT_LE(plan.workers, c.maxWorkers);
  EXPECT_GE(plan.workers * plan.decoderThreads, c.minThreads);
  EXPECT_GE(plan.decoderThreads, 1);
  EXPECT_LE(plan.decoderThreads, c.maxThreadsEach);
  if (c.fixedThreads > 0 && plan.workers > 1) {
    EXPECT_EQ(plan.decoderThreads, c.fixedThreads);
  }
  // The estimate the plan keeps within: every worker's decoder and its further threads.
  const double picture = 1.5 * c.width * c.height;
  const double memory =
      plan.workers * ((FrameStages::kWorkerPictures + (plan.decoderThreads - 1) * FrameStages::kThreadPictures) *
                      picture) + 45e6;
  if (plan.workers > 1) {
    EXPECT_LT(memory, 400e6);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerPlan, ::testing::ValuesIn(kPlans),
                         [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

}  // namespace
