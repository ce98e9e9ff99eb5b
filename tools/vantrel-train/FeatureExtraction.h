#pragma once
#include <string>
#include <utility>
#include <vector>

#include "core/ShotClassifier.h"
#include "core/FrameCues.h"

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
  // The cues the break boundaries snap to: runs of black and of silent frames (0-based,
  // inclusive), and whether the recording's audio was analysed. Files before version 3 do
  // not hold them.
  double framesPerSecond = 25.0;
  std::vector<std::pair<int, int>> blackRuns, silentRuns;
  bool audio = false;
  std::vector<ShotFeatures> shots;
};

// The per-frame cues of the runs kept in a feature file (no loudness: the features hold it).
FrameCues CuesOf(const RecordingFeatures& features);

// Reads "first - last" lines (0-based, inclusive) as written in result.txt and truth files.
bool ReadIntervals(const std::string& path, std::vector<std::pair<int, int>>& intervals, std::string* error);

// Runs the detector's analysis on the recording and labels each shot: commercial when more
// than half of its frames lie in one of the breaks. The recording's source script goes into
// `scriptFolder` (ending in a separator), which must exist.
bool ExtractFeatures(const std::string& recording, const std::vector<std::pair<int, int>>& breaks,
                     const std::string& scriptFolder, RecordingFeatures& out, std::string* error);

// Version 3 holds all kFeatureCount features of each shot (files written before the later
// surroundings features existed hold 33 to 39, and 34, 35, 39 and 40 are derived from them on
// reading, as the program computes them); files of versions 1 and 2 hold the first 18, and the
// others are read as not a number (every test on them fails).
std::string FormatFeatures(const RecordingFeatures& features);
bool ReadFeatures(const std::string& path, RecordingFeatures& out, std::string* error);
