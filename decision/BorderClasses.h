#pragma once

struct RecordingAnalyzer;

// Groups consecutive shots of the same framing into border classes with their statistics.
void ClassifyBorders(RecordingAnalyzer& analyzer);

// A run of consecutive shots with the same framing and its length-weighted statistics.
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
