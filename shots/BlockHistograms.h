#pragma once
#include <cstdint>
#include <memory>

#include "shots/BlockHistogramKernels.h"
#include "shots/ShotDetector.h"

// Compares 64-bin luma histograms (bin = luma >> 2) of a grid of 32-pixel blocks between
// consecutive frames and judges the change against the changes of the three frames before:
// a frame is a cut when four times its difference exceeds the sum of the three before it by
// more than `cutThreshold`. The grid is centred in the picture. Process samples 16 lines of
// each block (block rows 16 lines apart), which suits the half-height planes of ProcessRgb32;
// ProcessPair samples all 32.
//
// One detector serves one sequence of frames of one size: Init does not clear the history.
class BlockHistograms : public ShotDetector {
 public:
  BlockHistograms(int32_t width, int32_t height);
  ~BlockHistograms() override;
  BlockHistograms(const BlockHistograms&) = delete;
  BlockHistograms& operator=(const BlockHistograms&) = delete;

  bool Init() override;
  void Release() override;
  int32_t ProcessPair(const uint8_t* a, int strideA, const uint8_t* b, int strideB) override;
  int32_t ProcessRgb32(const uint8_t* frame, int stride) override;
  int32_t Process(const uint8_t* plane, int stride) override;
  // Turns a frame difference into the result and moves the history on: the step of Process
  // after the histograms, for callers that measure the differences themselves.
  int32_t Decide(int64_t d);
  BlockGrid Grid() const { return {xOffset, yOffset, blockColumns, blockRows}; }

  std::unique_ptr<int32_t[]> pairHistograms;  // working histograms of ProcessPair
  int32_t binCount = 0;                       // blockCount * 64
  int32_t binsPerBlockRow = 0;                // blockColumns * 64
  int32_t xOffset = 0;                        // left edge of the block grid
  int32_t yOffset = 0;                        // top edge of the block grid
  int32_t blockColumns = 0;
  int32_t blockRows = 0;
  int32_t blockCount = 0;
  int32_t history[3] = {0, 0, 0};  // the last three frame differences, oldest first
  int32_t runningSum = 0;          // sum of history
  int32_t cutThreshold = 0;
  std::unique_ptr<uint8_t[]> greyBuffer;  // height * greyStride, built by ProcessRgb32
  int32_t greyStride = 0;
  std::unique_ptr<int32_t[]> previousHistograms;  // histograms of the previous frame
  std::unique_ptr<int32_t[]> currentHistograms;   // histograms being built
};
