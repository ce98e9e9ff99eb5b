#pragma once
#include <cstdint>

// Console progress bar of 78 '#' marks for the long passes over frames or shots.
struct ProgressBar {
  int32_t width = 78;
  double fraction = 0.0;
  double nextMark = 0.0125;
  int32_t last = 0;
  int32_t current = 0;

  void Reset(int32_t lastIndex);
  void Update(int32_t index);
};
