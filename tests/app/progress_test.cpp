// The progress bar as the parallel passes drive it, and the status line on standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/ProgressBar.h"

namespace {

// Workers finish their shares out of order long before the in-order step reaches them: the
// bar follows the work done, and only the in-order step's end closes the line.
TEST(Progress, BarFollowsWorkDoneOnOtherThreads) {
  ProgressBar bar;
  bar.statusLine = ProgressBar::StatusLine::Never;
  testing::internal::CaptureStdout();
  bar.Reset(7999);
  bar.Update(1);
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&bar] {
      for (int range = 0; range < 10; ++range) bar.Advance(100);
    });
  }
  for (auto& worker : workers) worker.join();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(78, '#'));
  testing::internal::CaptureStdout();
  for (int k = 2; k <= 7999; ++k) bar.Update(k);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
}

TEST(Progress, BarShowsTheFurtherOfOrderAndWork) {
  ProgressBar bar;
  bar.statusLine = ProgressBar::StatusLine::Never;
  testing::internal::CaptureStdout();
  bar.Reset(1000);
  bar.Advance(500);  // 500 / 1000: the marks at 0.0125 + k / 78 up to 0.5, k = 0 .. 38
  bar.Update(100);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(39, '#'));
  testing::internal::CaptureStdout();
  bar.Update(600);  // the in-order position is now ahead
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(46 - 39, '#'));
}

// Into a file, the status line appears only when asked for, as plain lines that name the
// stage; the bar's bytes on standard output are the same either way.
TEST(Progress, StatusLineIntoAFileOnlyWhenAsked) {
  for (auto mode : {ProgressBar::StatusLine::Auto, ProgressBar::StatusLine::Always, ProgressBar::StatusLine::Never}) {
    ProgressBar bar;
    bar.statusLine = mode;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bar.BeginStage("matching logo", 2, 4);
    bar.Reset(10);
    for (int i = 0; i <= 10; ++i) bar.Update(i);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, std::string(78, '#') + "\n");
    if (mode == ProgressBar::StatusLine::Always) {
      // The first report, then the stage's end.
      EXPECT_EQ(err, "vantrel: [2/4] matching logo  0%\nvantrel: [2/4] matching logo  100%\n");
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

}  // namespace
