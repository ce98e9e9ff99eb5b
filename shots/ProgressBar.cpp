/*
 * Remembers the fraction at which the next mark is due, so Update prints only marks not yet shown;
 * Reset starts a new pass.
 */
#include "shots/ProgressBar.h"

#include <cstdio>

void ProgressBar::Reset(int32_t lastIndex) {
  width = 78;
  fraction = 0.0;
  nextMark = 0.0125;
  last = lastIndex;
  current = 0;
}

void ProgressBar::Update(int32_t index) {
  current = index;
  fraction = double(index) / double(last);  // 0/0 is NaN: both tests below are then false
  bool printed = false;
  // A jump prints several marks: index 1 of 10 gives 7.
  while (fraction >= nextMark) {
    std::fputc('#', stdout);
    nextMark += 1.0 / width;
    printed = true;
  }
  if (fraction > 0.99999999) std::fputc('\n', stdout);
  if (printed) std::fflush(stdout);
}
