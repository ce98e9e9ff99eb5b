#pragma once
#include <memory>

#include "shots/ShotDetector.h"

// Compares 64-bin luma histograms of a grid of 32-pixel blocks between consecutive frames and
// judges the change against the changes of the three frames before.
class BlockHistograms : public ShotDetector {
 public:
  BlockHistograms(int32_t width, int32_t height);
  ~BlockHistograms() override;
  bool Init() override;
  void Release() override;
  int32_t ProcessPair(const uint8_t* a, int strideA, const uint8_t* b, int strideB) override;
  int32_t ProcessRgb32(const uint8_t* frame, int stride) override;
  int32_t Process(const uint8_t* plane, int stride) override;
};
