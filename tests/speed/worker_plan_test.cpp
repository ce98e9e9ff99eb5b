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
  int minSingle;               // workers with a single-threaded decoder, at least
};

const PlanCase kPlans[] = {
    // SD fits a worker per core, each single-threaded.
    {"SdEveryCore", 15, 720, 576, 15000, 100, 0, 15, 15, 15, 1, 15},
    // 1080p does not: as many single-threaded workers as memory allows (a single-threaded
    // decoder takes the least CPU time per picture), the memory left over giving some of
    // them a further thread.
    {"HdEveryCoreSingleThreadedFirst", 15, 1920, 1080, 7500, 100, 0, 10, 12, 11, 2, 8},
    // Two hours hold more for each frame: fewer workers, the same kind of plan.
    {"HdTwoHours", 15, 1920, 1080, 180000, 100, 0, 9, 11, 9, 2, 8},
    {"HdTwoCores", 2, 1920, 1080, 7500, 100, 0, 2, 2, 2, 1, 2},
    {"HdEightCoresWorkerEach", 8, 1920, 1080, 7500, 100, 0, 8, 8, 8, 1, 8},
    // 4K: two or three workers, threaded to take more of the cores.
    {"UhdFewWorkersThreaded", 15, 3840, 2160, 7500, 100, 0, 2, 3, 3, 3, 0},
    // Pictures too large for a second decoder: the sequential run.
    {"TinyBudgetSequential", 15, 7680, 4320, 7500, 100, 0, 1, 1, 1, 1, 1},
    // A script of a megabyte leaves room for two evaluations at most (whose decoders may take
    // the cores with threads of their own), one of 16 MB for none.
    {"MegabyteScript", 16, 320, 240, 100, size_t(1) << 20, 0, 1, 2, 1, 3, 0},
    {"SixteenMegabyteScript", 16, 320, 240, 100, size_t(16) << 20, 0, 1, 1, 1, 1, 1},
    {"SequentialAskedFor", 1, 720, 576, 15000, 100, 0, 1, 1, 1, 1, 1},
    // Once the first worker's decoder is open, its thread count stays.
    {"DecoderThreadsKept", 16, 1920, 1080, 7500, size_t(1) << 20, 3, 1, 2, 1, 3, 0},
    {"SingleThreadKept", 15, 1920, 1080, 7500, 100, 1, 10, 12, 10, 1, 10},
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class WorkerPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(WorkerPlan, FitsTheCoresAndTheMemory) {
  const PlanCase& c = GetParam();
  const FrameStages::Plan plan =
      FrameStages::PlanWorkers(c.setting, c.width, c.height, c.frames, c.scriptBytes, c.fixedThreads);
  EXPECT_GE(plan.workers, c.minWorkers);
  EXPECT_LE(plan.workers, c.maxWorkers);
  EXPECT_GE(plan.Threads(), c.minThreads);
  EXPECT_GE(plan.ThreadsOf(plan.workers - 1), 1);
  EXPECT_LE(plan.decoderThreads, c.maxThreadsEach);
  int single = 0;
  for (int w = 0; w < plan.workers; ++w) single += plan.ThreadsOf(w) == 1 ? 1 : 0;
  EXPECT_GE(single, c.minSingle);
  // Never more threads than cores to keep busy.
  if (plan.workers > 1) {
    EXPECT_LE(plan.Threads(), c.setting);
  }
  if (c.fixedThreads > 0 && plan.workers > 1) {
    EXPECT_EQ(plan.ThreadsOf(0), c.fixedThreads);
  }
  // The estimate the plan keeps within: every worker's decoder and its further threads.
  const double picture = 1.5 * c.width * c.height;
  const double memory = (plan.workers * FrameStages::kH264.workerPictures +
                         (plan.Threads() - plan.workers) * FrameStages::kH264.threadPictures) * picture + 45e6;
  if (plan.workers > 1) {
    EXPECT_LT(memory, 400e6);
  }
}

// On the cores it is planned for, the plan is expected to be no slower than a worker per core
// (when that fits) and than the old kind of plan, few workers of three threads each.
TEST(WorkerPlan, ExpectedNoSlowerThanEvenPlansThatFit) {
  const FrameStages::Plan plan = FrameStages::PlanWorkers(15, 1920, 1080, 7500, 100, 0);
  const double time = FrameStages::ExpectedTime(plan, 15);
  EXPECT_LT(time, FrameStages::ExpectedTime(FrameStages::Plan{5, 3, 0}, 15));
  EXPECT_LT(time, FrameStages::ExpectedTime(FrameStages::Plan{7, 2, 0}, 15));
  // Two cores: frame threads only add CPU time.
  EXPECT_LT(FrameStages::ExpectedTime(FrameStages::Plan{2, 1, 0}, 2), FrameStages::ExpectedTime(FrameStages::Plan{2, 2, 0}, 2));
  EXPECT_LT(FrameStages::ExpectedTime(FrameStages::Plan{15, 1, 0}, 15), time);
}

// HEVC's decoders hold more pictures than H.264's, and its frame threads pay better: at 1080p
// on 15 cores the plan takes few workers of several threads each, where H.264's plan, whose
// 11 workers peaked at 423 MB on HEVC, would not fit.
TEST(WorkerPlan, HevcTakesFewerWorkersWithFrameThreads) {
  const FrameStages::DecoderModel& hevc = FrameStages::kHevc;
  auto memory = [&](const FrameStages::Plan& p) {
    return (p.workers * hevc.workerPictures + (p.Threads() - p.workers) * hevc.threadPictures) * 1.5 * 1920 * 1080;
  };
  const FrameStages::Plan plan = FrameStages::PlanWorkers(15, 1920, 1080, 7500, 100, 0, &hevc);
  EXPECT_GE(plan.decoderThreads, 2);
  EXPECT_LE(plan.workers, 8);
  EXPECT_GE(plan.Threads(), 13);
  EXPECT_LT(memory(plan) + 45e6, 400e6);
  const FrameStages::Plan h264 = FrameStages::PlanWorkers(15, 1920, 1080, 7500, 100, 0);
  EXPECT_GT(memory(h264), memory(plan));
  EXPECT_LT(FrameStages::ExpectedTime(plan, 15, &hevc), FrameStages::ExpectedTime(h264, 15, &hevc));
}

// Few groups of pictures (5 minutes of 10-second groups) leave a worker at least a few of
// them, the cores kept busy with decoder threads; groups of 2 s leave the plan as it was.
TEST(WorkerPlan, FewGroupsOfPicturesTakeFewerWorkers) {
  const FrameStages::Plan few = FrameStages::PlanWorkers(15, 1920, 1080, 7500, 100, 0, nullptr, 30);
  EXPECT_LE(few.workers, 30 / FrameStages::kLeastGroupsPerWorker);
  EXPECT_GE(few.workers, 2);
  EXPECT_GE(few.Threads(), 13);
  const FrameStages::Plan many = FrameStages::PlanWorkers(15, 1920, 1080, 7500, 100, 0, nullptr, 150);
  const FrameStages::Plan unknown = FrameStages::PlanWorkers(15, 1920, 1080, 7500, 100, 0);
  EXPECT_EQ(many.workers, unknown.workers);
  EXPECT_EQ(many.Threads(), unknown.Threads());
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerPlan, ::testing::ValuesIn(kPlans),
                         [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

}  // namespace
