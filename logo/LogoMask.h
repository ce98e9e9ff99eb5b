#pragma once

struct RecordingAnalyzer;

// Finds the corner holding a static logo and builds its mask from every hundredth frame.
void ExtractLogoMask(RecordingAnalyzer& analyzer);

#include <cstdint>
#include <memory>

// The chosen corner region and its 0/1 mask.
struct LogoMask {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int maskPixelCount = 0;
  std::unique_ptr<uint8_t[]> mask;  // width*height, row-major: 1 logo pixel, 0 background
  int binarizationThreshold = 256;
};
