#pragma once
// The timeline of a stream's timestamps, as the media index places its pictures on it.
#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

// Maps raw timestamps onto one monotonic timeline: undoes the wrap of timestamps narrower than
// 64 bits (MPEG's 33), and closes jumps (a channel splice resets its clock) by continuing right
// after the latest time seen, so display order stays the order of the timeline.
class TimestampTimeline {
 public:
  // Reordering moves a picture's timestamp by well under a second from its decode-order
  // neighbour; a larger step is a jump. The gap left after a jump is as large, so reordered
  // pictures of the new part never sort among those of the old one. wrapBits of 0, or of 63
  // and more, means the timestamps do not wrap.
  TimestampTimeline(int wrapBits, AVRational timeBase);
  // One second in the stream's time base: the largest step that is no jump.
  int64_t JumpLimit() const { return jumpLimit; }
  // The place of the next timestamp in decode order. A missing one (AV_NOPTS_VALUE) takes the
  // latest place so far, or 0 before the first.
  int64_t Place(int64_t raw);

 private:
  int wrapBits;
  int64_t jumpLimit;
  int64_t gap;
  bool started = false;
  int64_t previousRaw = 0;
  int64_t previous = 0;
  int64_t latest = 0;
};
