#pragma once
#include <string>
#include <utility>
#include <vector>

#include "core/ShotClassifier.h"

// Per-shot feature vectors of one recording with their labels.
struct ShotFeatures {
  int position = 0;
  int length = 0;
  bool commercial = false;
  FeatureVector features{};
};

struct RecordingFeatures {
  bool logoPresent = false;  // the logo decision's verdict with logo analysis on
  int frameCount = 0;
  // The true breaks, 0-based and inclusive. Files of the first version do not hold them; they
  // are then the runs of shots labelled commercial.
  std::vector<std::pair<int, int>> breaks;
  std::vector<ShotFeatures> shots;
};

// Reads "first - last" lines (0-based, inclusive) as written in result.txt and truth files.
bool ReadIntervals(const std::string& path, std::vector<std::pair<int, int>>& intervals, std::string* error);

// Runs the detector's analysis on the recording and labels each shot: commercial when more
// than half of its frames lie in one of the breaks.
bool ExtractFeatures(const std::string& recording, const std::vector<std::pair<int, int>>& breaks,
                     RecordingFeatures& out, std::string* error);

std::string FormatFeatures(const RecordingFeatures& features);
bool ReadFeatures(const std::string& path, RecordingFeatures& out, std::string* error);
