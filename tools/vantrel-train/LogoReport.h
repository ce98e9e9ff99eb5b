#pragma once
// What the logo stages made of a recording, against the logo a synthesizer drew.
#include <string>

struct LogoReport {
  int corner = -1;       // corner of the mask (0 tl, 1 tr, 2 bl, 3 br), -1 when the mask is empty
  int maskPixels = 0;
  bool drawn = false;    // the picture shows a logo
  int drawnCorner = -1;  // corner of the frame that holds the drawn logo's centre
  double precision = 0;  // share of mask pixels on an edge of the drawn logo (give or take a pixel)
  double coverage = 0;   // share of the drawn logo's edges within the mask's region that it reaches
  bool decision = false;  // the logo decision: the logo is used
};

// Runs the program's analysis on the recording and compares its logo mask with the PGM
// picture of the drawn logo's opacity (frame size; all 0 for no logo).
bool ReportLogo(const std::string& recording, const std::string& drawnPgm, LogoReport& report, std::string* error);
std::string FormatLogoReport(const LogoReport& report);
