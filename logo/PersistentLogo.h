#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "logo/LogoMask.h"

struct RecordingAnalyzer;

// An edge at least this strong (on the 0..255 scale of ComputeEdgeMagnitude) counts as
// present in a sampled frame.
constexpr int kStrongEdge = 8;

// How often each pixel of the four logo corners shows a strong edge over the sampled
// frames. The counts are integers: samples added in any order give the same sums.
class LogoEdgeSums {
 public:
  LogoEdgeSums(int frameWidth, int frameHeight);
  // Counts the strong corner edges of one full luma plane, rows `stride` bytes apart.
  void Add(const uint8_t* luma) { Add(luma, frameWidth); }
  void Add(const uint8_t* luma, ptrdiff_t stride);

  int frameWidth;
  int frameHeight;
  int width;   // region size; 0 when the frame is too small for a region
  int height;
  int sampled = 0;
  std::vector<int32_t> strong[4];  // per corner and pixel: sampled frames with a strong edge

 private:
  std::vector<uint8_t> region;
  std::vector<uint8_t> edges;
};

// ExtractLogoMask from sums the shot pass gathered over frames 1, 101, 201, ...: the same
// progress bar, debug output and mask.
void ExtractLogoMaskFromSums(RecordingAnalyzer& analyzer, LogoEdgeSums& sums);

// The mask from the edge counts (see PersistentLogoMask), printed and dumped in debug mode
// and stored in the analyzer.
void BuildLogoMask(RecordingAnalyzer& analyzer, const LogoEdgeSums& sums);

// The logo found in the counts: the corner (-1: none) and its 0/1 mask of width * height.
struct PersistentLogo {
  int corner = -1;
  int pixels = 0;
  std::vector<uint8_t> mask;
};

// A pixel is part of a logo when its edge is strong in at least 2 of 5 sampled frames: a
// static logo stays put through the programme, while picture texture, captions and motion
// come and go. Such pixels are dropped when they run along most of a row or column of the
// region (bar edges, the picture's own frame, a ticker band), when they form a group that
// spans nearly the whole region or a thin straight line, or when all four corners show them at the mirrored place
// (framing is symmetric, logos are not). The corner with the most pixels left wins (the
// lower index on ties) when it holds enough of them to be a logo.
PersistentLogo PersistentLogoMask(const LogoEdgeSums& sums);
