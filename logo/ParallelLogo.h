#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "logo/LogoMask.h"

struct RecordingAnalyzer;

// The edge images of the four logo corners summed over sampled frames. Each worker keeps
// its own sums; integer sums merge exactly in any order.
class LogoEdgeSums {
 public:
  LogoEdgeSums(int frameWidth, int frameHeight);
  // Adds the corner edges of one full luma plane.
  void Add(const uint8_t* luma);
  void Merge(const LogoEdgeSums& other);

  int frameWidth;
  int frameHeight;
  int width;   // region size; 0 when the frame is too small for a region
  int height;
  int sampled = 0;
  std::vector<int32_t> corners[4];

 private:
  std::vector<uint8_t> region;
  std::vector<uint8_t> edges;
};

// ExtractLogoMask from sums the shot pass gathered over frames 1, 101, 201, ...: the same
// progress bar, debug output and mask.
void ExtractLogoMaskFromSums(RecordingAnalyzer& analyzer, LogoEdgeSums& sums);

// The mask from the summed corner edges: normalises them, suppresses side runs, chooses the
// corner, binarises and shapes the mask, prints and dumps it in debug mode, and stores it in
// the analyzer. The sums are changed.
void BuildLogoMask(RecordingAnalyzer& analyzer, LogoEdgeSums& sums);

struct LogoMatchValues {
  double edge = 0.0;
  double alpha = 0.0;
};

// MatchLogo with the values of shot i given by measured(i), asked for in shot order (it may
// wait for a worker); the same progress bar and "./logomatch".
void MatchLogoFrom(RecordingAnalyzer& analyzer, const std::function<LogoMatchValues(int shot)>& measured);
