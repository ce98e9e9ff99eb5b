/*
 * Draws a pass's bar and status line. Update and Advance take the mutex, turn their count into a
 * share of the last index and hand it to Show, which prints the marks that are due and then has
 * DrawStatus refresh the text built by StatusText. Reset must come before each pass, because the
 * next threshold, the mark count and the start time carry over between calls. On a shared terminal
 * the order of writes matters, since both streams move one cursor.
 */
#include "core/ProgressBar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// A plain line into a file or pipe every few seconds; in place on a terminal more often.
constexpr double kPlainInterval = 5.0;

}  // namespace

std::string FormatDuration(double seconds) {
  // Rounding comes before the split into fields, so 3599.6 becomes 3600 and prints as 1:00:00.
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

void ProgressBar::Reset(int32_t lastIndex) {
  std::lock_guard<std::mutex> guard(lock);
  width = 78;
  fraction = 0.0;
  // Thresholds run 0.0125, 0.0253 and so on in steps of 1/78; the 78th is about 0.9997 and the
  // next 1.0125, so a share of 1.0 gives exactly 78 marks and rounding error cannot cost the last
  // one.
  nextMark = 0.0125;
  last = lastIndex;
  current = 0;
  advanced = 0;
  marks = 0;
  started = Now();
  stderrTerminal = isatty(STDERR_FILENO) != 0;
  sharedTerminal = stderrTerminal && isatty(STDOUT_FILENO) != 0;
  lastDrawn = -1e9;
}

void ProgressBar::Update(int32_t index) {
  std::lock_guard<std::mutex> guard(lock);
  current = index;
  fraction = double(index) / double(last);  // 0/0 is NaN: every comparison below is then false
  double reached = fraction;
  if (last > 0) {
    const double done = double(advanced.load(std::memory_order_relaxed)) / double(last);
    if (done > reached) reached = done > 1.0 ? 1.0 : done;
  }
  Show(reached, fraction > 0.99999999);
}

void ProgressBar::Advance(int64_t items) {
  const int64_t total = advanced.fetch_add(items, std::memory_order_relaxed) + items;
  std::lock_guard<std::mutex> guard(lock);
  if (last <= 0) return;
  const double done = double(total) / double(last);
  // Items may outnumber the last index: 10 items with a last index of 9 give 1.11, which uncapped
  // would print marks beyond the 78th.
  Show(done > 1.0 ? 1.0 : done, false);
}

void ProgressBar::Show(double reached, bool ended) {
  const bool marksFollow = reached >= nextMark;
  if (marksFollow && statusShown && sharedTerminal) {
    // The text right of the marks goes before the marks take its place.
    std::fputs("\033[K", stderr);
    statusShown = false;
  }
  while (reached >= nextMark) {
    std::fputc('#', stdout);
    nextMark += 1.0 / width;
    ++marks;
  }
  // Marks must leave the stdout buffer before the status text goes to stderr, or the text would
  // land where they belong.
  if (marksFollow || ended) std::fflush(stdout);
  DrawStatus(std::isnan(reached) ? 0.0 : reached, ended, marksFollow);
  if (ended) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

std::string ProgressBar::StatusText(double reached, bool withStage) const {
  char text[256];
  int length = 0;
  if (withStage && stageCount > 0) {
    // The 120-character cap on the name keeps this prefix well under 256, so the remaining size
    // passed below stays positive.
    length = std::snprintf(text, sizeof text, "[%d/%d] %.120s  ", stageNumber, stageCount, stageName.c_str());
  }
  length += std::snprintf(text + length, sizeof text - size_t(length), "%d%%", int(reached * 100.0));
  const double elapsed = Now() - started;
  if (reached >= 0.02 && reached < 1.0 && elapsed >= 2.0) {
    // Assumes a steady pace: 30 s elapsed at 0.25 gives 30 * 0.75 / 0.25 = 90, shown as 1:30 left.
    std::snprintf(text + length, sizeof text - size_t(length), "  %s left",
                  FormatDuration(elapsed * (1.0 - reached) / reached).c_str());
  }
  return text;
}

void ProgressBar::DrawStatus(double reached, bool ended, bool force) {
  if (statusLine == StatusLine::Never || (statusLine == StatusLine::Auto && !stderrTerminal)) return;
  const double now = Now();
  if (!stderrTerminal) {
    // A log gets a plain line now and then, and one at each stage's end.
    if (!ended && now - lastDrawn < kPlainInterval) return;
    lastDrawn = now;
    std::fprintf(stderr, "vantrel: %s\n", StatusText(reached, true).c_str());
    return;
  }
  if (ended) {
    if (statusShown) std::fputs(sharedTerminal ? "\033[K" : "\r\033[K", stderr);
    statusShown = false;
    return;
  }
  if (!force && statusShown && now - lastDrawn < statusInterval) return;
  lastDrawn = now;
  const int columns = TerminalColumns();
  if (sharedTerminal) {
    // Right of the marks on the line standard output is drawing; the cursor goes back to
    // where the next mark belongs.
    const std::string text = "  " + StatusText(reached, false);
    // Text that would reach the last column is left out, since after a wrap the cursor could not
    // step back to the marks.
    statusShown = marks + int(text.size()) < columns;
    if (statusShown) std::fprintf(stderr, "%s\033[K\033[%zuD", text.c_str(), text.size());
  } else {
    std::string text = "vantrel: " + StatusText(reached, true);
    if (int(text.size()) >= columns) text.resize(size_t(columns - 1));
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    statusShown = true;
  }
}

void ProgressBar::BeginStage(const std::string& name, int number, int count) {
  std::lock_guard<std::mutex> guard(lock);
  stageName = name;
  stageNumber = number;
  stageCount = count;
}

void ProgressBar::ClearStatus() {
  std::lock_guard<std::mutex> guard(lock);
  if (statusShown) std::fputs(sharedTerminal ? "\033[K" : "\r\033[K", stderr);
  statusShown = false;
}
