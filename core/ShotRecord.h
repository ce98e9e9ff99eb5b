#pragma once
#include <cstdint>

#include "core/BorderInfo.h"

// One shot of the recording, created by the shot pass and completed by later stages.
struct ShotRecord {
  int32_t position = 0;        // first frame index of the shot
  int32_t length = 0;          // number of frames
  BorderInfo borders;          // borders of the shot's middle frame
  bool isCommercial = false;   // classifier result
  double logoValue = 0.0;      // never written by any stage; kept for the statistics
  double edgeLogoMatch = 0.0;  // share of logo-mask pixels with an edge
  double alphaLogoMatch = 0.0;  // 1 - mean luma under the mask / 256
  int32_t borderMatch = 0;     // sides whose border lies in the usual range
  int32_t borderClass = -1;    // index into the analyzer's borderClasses
  double shotFrequency = 0.0;  // cut density around the shot's end
  double motion = 0.0;         // mean detector value per pixel, later smoothed
};
