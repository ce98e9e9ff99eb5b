/*
 * Prints a percentage as work advances: Update skips calls that bring no new figure, and Done,
 * which the destructor also calls, writes the closing line at most once.
 */
#include "tools/vantrel-cut/Progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

Progress::Progress(std::string what, int64_t total)
    : what(std::move(what)), total(total), startNs(NowNs()), terminal(isatty(STDOUT_FILENO) != 0) {}

Progress::~Progress() { Done(); }

void Progress::Update(int64_t done) {
  if (finished || total <= 0) return;
  // Held at 99, so that 100% comes from Done alone.
  const int percent = int(std::clamp<int64_t>(done * 100 / total, 0, 99));
  // last starts at -1 and -1 / 10 is 0, so off a terminal 0 to 9% print nothing.
  if (percent == last || (!terminal && percent / 10 == last / 10)) return;
  if (!shown && NowNs() - startNs < 1000000000) return;
  shown = true;
  last = percent;
  std::printf(terminal ? "\r%s: %d%%" : "%s: %d%%\n", what.c_str(), percent);
  std::fflush(stdout);
}

void Progress::Done() {
  if (finished) return;
  finished = true;
  if (shown) {
    std::printf(terminal ? "\r%s: 100%%\n" : "%s: 100%%\n", what.c_str());
    std::fflush(stdout);
  }
}
