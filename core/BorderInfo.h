#pragma once
#include <cstdint>

// The dark borders around the picture of one frame: depth per side and how clearly each
// border stands out from the picture. Negative depths occur only in the running estimates of
// the border classes, where they mark a side that was not measured reliably.
struct BorderInfo {
  int16_t left = 0;
  int16_t right = 0;
  int16_t top = 0;
  int16_t bottom = 0;
  int32_t verticalAsymmetry = 0;    // 10000 when top and bottom differ by more than 8
  int32_t horizontalAsymmetry = 0;  // 10000 when left and right differ by more than 8
  int32_t leftConfidence = 0;  // picture mean minus border mean; -256 when too deep
  int32_t rightConfidence = 0;
  int32_t topConfidence = 0;
  int32_t bottomConfidence = 0;
};
