#pragma once
#include <cstdint>
#include <memory>

#include "core/StageResults.h"  // LogoMask

struct RecordingAnalyzer;

// Finds the corner holding a static logo and builds its mask from the edges that stay put
// over every hundredth frame (PersistentLogoMask). Sets the analyzer's logoMask; without a
// logo the mask is empty (maskPixelCount 0), which makes every logo match 0.
void ExtractLogoMask(RecordingAnalyzer& analyzer);

// A logo region: fixed size, inset by 1/32 of the frame from the edges of one corner.
struct LogoRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Region of corner 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right of a W x H frame.
LogoRegion LogoCorner(int frameWidth, int frameHeight, int corner);

// Sobel-like edge strength (|gx| + |gy|) >> 3 of the interior; the border ring of `out` is 0.
void ComputeEdgeMagnitude(const uint8_t* in, int width, int height, uint8_t* out);
// Two-means clustering of the pixel values; writes 255 where in >= threshold, else 0, and
// returns the threshold (1..255). An image of one value gives an all-zero `out`.
uint8_t BinarizeByTwoMeans(const uint8_t* in, int width, int height, uint8_t* out);
// Clears `out`, then sets every interior set pixel of `in` and its four neighbours to 255.
void DilateCross(const uint8_t* in, int width, int height, uint8_t* out);
// For interior pixels only: 255 where the pixel and its four neighbours are all set, else 0.
void ErodeCross(const uint8_t* in, int width, int height, uint8_t* out);

// The corner with the largest positive total (lowest index on ties), or -1 when every total is 0.
int ChooseLogoCorner(const int64_t totals[4]);
