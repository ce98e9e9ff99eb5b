/*
 * Turns raw timestamps into places on one timeline by adding up the steps between neighbours in
 * decode order, so calls must come in that order.
 */
#include "platform/TimestampTimeline.h"

#include <algorithm>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace {
int64_t Wrapping(uint64_t v) { return int64_t(v); }
}  // namespace

TimestampTimeline::TimestampTimeline(int wrapBits, AVRational timeBase) : wrapBits(wrapBits) {
  jumpLimit = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, timeBase));
  gap = jumpLimit;
}

int64_t TimestampTimeline::Place(int64_t raw) {
  if (raw == AV_NOPTS_VALUE) return started ? latest : 0;
  if (!started) {
    started = true;
    previousRaw = raw;
    previous = latest = raw;
    return raw;
  }
  // Steps are taken modulo 2^64, so that the timestamps of a damaged file, however far apart,
  // cannot overflow them.
  int64_t delta = Wrapping(uint64_t(raw) - uint64_t(previousRaw));
  if (wrapBits > 0 && wrapBits < 63) {
    int64_t period = int64_t(1) << wrapBits;
    // Folds the step into half a period either way: with 33 bits, going from 2^33 - 1000 to 2000
    // is a step of 3000.
    delta = ((delta % period) + period) % period;
    if (delta >= period / 2) delta -= period;
  }
  const bool jump = delta > jumpLimit || delta < -jumpLimit;
  // An ordinary step counts from the previous place, not the latest, so a reordered picture can
  // step back.
  const int64_t t = Wrapping(jump ? uint64_t(latest) + uint64_t(gap) : uint64_t(previous) + uint64_t(delta));
  previousRaw = raw;
  previous = t;
  latest = std::max(latest, t);
  return t;
}
