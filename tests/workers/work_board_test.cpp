// The board that shares frame ranges among the worker threads: each worker's own share in
// order, a finished worker taking over the upper half of the largest share left (or its last
// item from a busy owner), every item handed out exactly once, and a consumer that waits for
// the items in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/FrameWorkers.h"

namespace {

// Take() calls in the order given, each with the item it must hand out (-1: none left).
struct Step {
  int worker;
  int item;
};

struct TakeCase {
  const char* name;
  int items;
  int workers;
  std::vector<Step> steps;
};

const TakeCase kTakeCases[] = {
    {"OneWorkerInOrder", 4, 1, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, -1}, {0, -1}}},
    {"NoWorkerCountsAsOne", 3, 0, {{0, 0}, {0, 1}, {0, 2}, {0, -1}}},
    {"NoItems", 0, 3, {{0, -1}, {2, -1}}},
    {"NegativeItemCount", -5, 2, {{1, -1}}},
    // Shares 0-2, 3-5, 6-9: each worker starts at its own and goes on in order.
    {"SharesInFrameOrder", 10, 3, {{2, 6}, {0, 0}, {1, 3}, {2, 7}, {0, 1}, {1, 4}, {0, 2}, {1, 5}, {2, 8}, {2, 9},
                                   {0, -1}, {1, -1}, {2, -1}}},
    // Worker 1 is done with 4-7 while worker 0 has taken only 0: worker 1 takes over 2-3 of
    // 1-3, and worker 0 keeps 1.
    {"FinishedWorkerTakesUpperHalf", 8, 2, {{0, 0}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 2}, {1, 3}, {0, 1},
                                            {0, -1}, {1, -1}}},
    // The largest share left is taken over, not the first: worker 2 takes 6-7 of worker 1's
    // 5-7 rather than 3 of worker 0's 2-3; then worker 1 takes 3.
    {"LargestShareIsTaken", 12, 3, {{0, 0}, {0, 1}, {1, 4}, {2, 8}, {2, 9}, {2, 10}, {2, 11}, {2, 6}, {2, 7},
                                    {1, 5}, {1, 3}, {0, 2}, {0, -1}, {1, -1}, {2, -1}}},
    // The last item of a share is taken from an owner busy with the item before it, which
    // then finds none; not from one that has not begun, which will take it itself.
    {"LastItemTakenFromABusyOwner", 4, 2, {{1, 2}, {1, 3}, {0, 0}, {1, 1}, {0, -1}, {1, -1}}},
    {"LastItemLeftToAnOwnerNotBegun", 3, 3, {{1, 1}, {0, 0}, {1, -1}, {0, -1}, {2, 2}, {2, -1}}},
    // More workers than items: shares of one item or none; the owners keep theirs.
    {"MoreWorkersThanItems", 3, 5, {{0, -1}, {1, 0}, {3, 1}, {4, 2}, {2, -1}, {1, -1}}},
};

void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

class WorkBoardTake : public ::testing::TestWithParam<TakeCase> {};

TEST_P(WorkBoardTake, HandsOutItemsInTheDocumentedOrder) {
  const TakeCase& c = GetParam();
  WorkBoard board(c.items, c.workers);
  EXPECT_EQ(board.ItemCount(), std::max(c.items, 0));
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const int taken = board.Take(c.steps[i].worker);
    if (c.steps[i].item < 0) {
      EXPECT_GE(taken, board.ItemCount()) << "step " << i << ", worker " << c.steps[i].worker;
    } else {
      EXPECT_EQ(taken, c.steps[i].item) << "step " << i << ", worker " << c.steps[i].worker;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkBoardTake, ::testing::ValuesIn(kTakeCases),
                         [](const ::testing::TestParamInfo<TakeCase>& info) { return std::string(info.param.name); });

// Workers on their own threads, some slower than the others, while the calling thread waits
// for every item in order and reads what the worker wrote for it.
struct RunCase {
  const char* name;
  int items;
  int workers;
  int slowWorkers;  // the first ones take this long per item
  int slowMicroseconds;
};

const RunCase kRunCases[] = {
    {"OneWorker", 200, 1, 0, 0},
    {"EvenWorkers", 1000, 4, 0, 0},
    {"OneSlowWorker", 300, 4, 1, 300},
    {"AllButOneSlow", 300, 6, 5, 200},
    {"MoreWorkersThanItems", 3, 8, 2, 500},
    {"ManyWorkersManyItems", 5000, 12, 3, 5},
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class WorkBoardRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WorkBoardRun, EveryItemOnceAndSeenInOrder) {
  const RunCase& c = GetParam();
  WorkBoard board(c.items, c.workers);
  // Written by the worker of each item before Done(), read by the consumer after WaitFor():
  // the board alone orders the two.
  std::vector<int> result(size_t(c.items), -1);
  std::vector<std::vector<int>> taken(size_t(c.workers));
  std::vector<std::thread> threads;
  for (int w = 0; w < c.workers; ++w) {
    threads.emplace_back([&, w] {
      for (int item = board.Take(w); item < c.items; item = board.Take(w)) {
        taken[size_t(w)].push_back(item);
        if (w < c.slowWorkers) std::this_thread::sleep_for(std::chrono::microseconds(c.slowMicroseconds));
        result[size_t(item)] = item * 3 + 1;
        board.Done(item);
      }
    });
  }
  std::vector<int> seen;
  for (int item = 0; item < c.items; ++item) {
    board.WaitFor(item);
    seen.push_back(result[size_t(item)]);
  }
  for (auto& t : threads) t.join();

  for (int item = 0; item < c.items; ++item) ASSERT_EQ(seen[size_t(item)], item * 3 + 1) << "item " << item;
  std::vector<int> count(size_t(c.items), 0);
  for (const auto& list : taken)
    for (int item : list) ++count[size_t(item)];
  for (int item = 0; item < c.items; ++item) ASSERT_EQ(count[size_t(item)], 1) << "item " << item;
  // Each worker starts on its own share, however late it comes: a share is never taken over
  // whole.
  for (int w = 0; w < c.workers; ++w) {
    const int start = int(int64_t(c.items) * w / c.workers);
    const int end = int(int64_t(c.items) * (w + 1) / c.workers);
    if (start < end) {
      ASSERT_FALSE(taken[size_t(w)].empty()) << "worker " << w;
      EXPECT_EQ(taken[size_t(w)].front(), start) << "worker " << w;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkBoardRun, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// The consumer may already wait for an item no worker has taken yet, and for items done
// before it asks.
TEST(WorkBoard, WaitForReturnsForItemsDoneBeforeAndAfter) {
  WorkBoard board(3, 1);
  EXPECT_EQ(board.Take(0), 0);
  board.Done(0);
  board.WaitFor(0);
  std::atomic<bool> waited{false};
  std::thread consumer([&] {
    board.WaitFor(2);
    waited = true;
  });
  EXPECT_EQ(board.Take(0), 1);
  board.Done(1);
  EXPECT_EQ(board.Take(0), 2);
  board.Done(2);
  consumer.join();
  EXPECT_TRUE(waited.load());
}

}  // namespace
