#pragma once
#include <cstdint>
#include <memory>

// What the stages leave in the analyzer for the stages after them, beside the per-shot
// fields of ShotRecord.

// The chosen corner region and its 0/1 mask (the logo mask stage).
struct LogoMask {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int maskPixelCount = 0;
  std::unique_ptr<uint8_t[]> mask;  // width*height, row-major: 1 logo pixel, 0 background
  int binarizationThreshold = 256;
};

// A run of consecutive shots with the same framing and its length-weighted statistics (the
// border classes).
struct BorderClass {
  int firstShot = 0;
  int lastShot = 0;
  int frames = 0;
  double logoValueMean = 0.0;
  double logoValueVariance = 0.0;
  double shotFrequencyMean = 0.0;
  double shotFrequencyVariance = 0.0;
  double edgeLogoMatchMean = 0.0;
  double edgeLogoMatchVariance = 0.0;
};
