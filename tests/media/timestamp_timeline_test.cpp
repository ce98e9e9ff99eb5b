// The timeline that places a stream's timestamps: MPEG's 33-bit wrap undone, jumps closed
// right after the latest place, reordering and repeats kept as they are.
#include <gtest/gtest.h>

#include <vector>

#include "platform/TimestampTimeline.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

constexpr int64_t kWrap = int64_t(1) << 33;
constexpr int64_t kSecond = 90000;  // in the 1/90000 time base of MPEG streams
constexpr int64_t kFrame = 3600;    // 25 frames per second

struct Case {
  const char* what;
  int wrapBits;
  std::vector<int64_t> raw;     // in decode order
  std::vector<int64_t> places;  // expected
};

TEST(TimestampTimeline, PlacesTimestampsOnOneMonotonicTimeline) {
  const int64_t nearWrap = kWrap - 2 * kFrame;
  const Case cases[] = {
      {"steady", 33, {1000, 1000 + kFrame, 1000 + 2 * kFrame}, {1000, 1000 + kFrame, 1000 + 2 * kFrame}},
      {"33-bit wrap", 33, {nearWrap, nearWrap + kFrame, 0, kFrame}, {nearWrap, nearWrap + kFrame, kWrap, kWrap + kFrame}},
      // B-pictures reordered across the wrap: a step back of less than a second is no jump.
      {"reordered across the wrap", 33, {kWrap - kFrame, kFrame, 0}, {kWrap - kFrame, kWrap + kFrame, kWrap}},
      {"reordered", 33, {0, 3 * kFrame, kFrame, 2 * kFrame}, {0, 3 * kFrame, kFrame, 2 * kFrame}},
      {"repeated timestamp", 33, {500, 500, 500 + kFrame}, {500, 500, 500 + kFrame}},
      // A splice resets the clock: the new part continues a second after the latest place.
      {"jump back", 33, {10 * kSecond, 10 * kSecond + kFrame, kFrame, 2 * kFrame},
       {10 * kSecond, 10 * kSecond + kFrame, 11 * kSecond + kFrame, 11 * kSecond + 2 * kFrame}},
      {"jump forward", 33, {0, kFrame, 100 * kSecond, 100 * kSecond + kFrame},
       {0, kFrame, kSecond + kFrame, kSecond + 2 * kFrame}},
      {"exactly a second is no jump", 33, {0, kSecond}, {0, kSecond}},
      // Without a wrap width, the step past 2^33 is a jump like any other.
      {"no wrap", 0, {nearWrap, nearWrap + kFrame, 0}, {nearWrap, nearWrap + kFrame, nearWrap + kFrame + kSecond}},
      {"no wrap, 64 bits", 64, {0, kFrame}, {0, kFrame}},
      {"missing timestamps", 33, {AV_NOPTS_VALUE, 700, AV_NOPTS_VALUE, 700 + kFrame}, {0, 700, 700, 700 + kFrame}},
      // Damaged files: timestamps at the ends of the range step modulo 2^64, as 33-bit ones
      // do modulo 2^33, and nothing overflows (the sanitizer build checks).
      {"extreme timestamps", 0, {INT64_MIN + 1, INT64_MAX, INT64_MAX - kFrame},
       {INT64_MIN + 1, INT64_MAX, INT64_MAX - kFrame}},
      {"a jump past the end of the range", 0, {INT64_MAX - kFrame, 0},
       {INT64_MAX - kFrame, INT64_MIN + kSecond - kFrame - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimestampTimeline timeline(c.wrapBits, AVRational{1, 90000});
    std::vector<int64_t> places;
    for (int64_t raw : c.raw) places.push_back(timeline.Place(raw));
    EXPECT_EQ(places, c.places);
  }
}

TEST(TimestampTimeline, AJumpIsASecondInTheStreamsTimeBase) {
  EXPECT_EQ(TimestampTimeline(33, AVRational{1, 90000}).JumpLimit(), 90000);
  EXPECT_EQ(TimestampTimeline(0, AVRational{1, 1000}).JumpLimit(), 1000);
  EXPECT_EQ(TimestampTimeline(0, AVRational{1001, 24000}).JumpLimit(), 24);
  EXPECT_EQ(TimestampTimeline(0, AVRational{2, 1}).JumpLimit(), 1);  // never less than one tick
}

}  // namespace
