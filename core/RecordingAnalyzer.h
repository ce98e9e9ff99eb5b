#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/DataFiles.h"
#include "core/FrameCues.h"
#include "core/Settings.h"
#include "core/ShotClassifier.h"
#include "core/ProgressBar.h"
#include "core/ShotRecord.h"
#include "core/StageResults.h"
#include "videolib/tzAviSource.h"

// How the input was opened.
enum SourceKind : int32_t { Script = 0, Mpeg = 1, Other = 2 };

// The context of one run: every stage receives it and reads and writes its fields.
struct RecordingAnalyzer {
  RecordingAnalyzer();
  ~RecordingAnalyzer();
  RecordingAnalyzer(const RecordingAnalyzer&) = delete;
  RecordingAnalyzer& operator=(const RecordingAnalyzer&) = delete;

  // Loads "logo.clf" and "nologo.clf", in that order, from the first of `folders` that holds
  // either (core/DataFiles.h; the working folder first). On failure prints
  // "can't read logo.clf" (or the nologo variant) and a line saying what is wrong, and
  // returns false; the run must then end.
  bool LoadClassifiers(const std::vector<std::string>& folders = DataFolders());

  // The source every stage reads frames from: `video` unless a caller substitutes its own
  // (tests and tools analysing in-memory or already-open sources).
  tzIVideoSource& Source() { return *source; }
  void UseSource(tzIVideoSource* other) {
    source = other ? other : &video;
    NoteSourceClock();
  }
  // Notes the source's frame count and rate in `frameCount` and `clock`; the pipeline does so
  // before its stages.
  void NoteSourceClock();

  std::string scriptPath;
  tzAviSource video;
  std::vector<int32_t> cutFrames;
  std::vector<ShotRecord> shots;
  std::vector<int32_t> blackFrames;
  // How each frame's picture looks as a whole (FrameCues.h), by frame number, from the shot pass.
  std::vector<FrameLook> frameLooks;
  // The loudness of the recording's first audio stream, one entry per frame of the source:
  // the RMS level over the frame's duration in dBFS, and 1 where the frame counts as silent.
  // Both are empty when audio is not analysed or the recording has none.
  std::vector<float> frameLoudness;
  std::vector<uint8_t> frameSilent;
  std::vector<std::pair<int32_t, int32_t>> commercialIntervals;
  // The analysed source's frame count and frame rate (rate / scale; 0 when unknown), for the
  // outputs, which are written when the source may be closed.
  int32_t frameCount = 0;
  struct FrameClock {
    int32_t rate = 0;
    int32_t scale = 0;
  } clock;
  std::string inputDirectory;
  std::unique_ptr<LogoMask> logoMask;
  Settings settings;
  std::vector<BorderClass> borderClasses;
  ProgressBar progress;
  double kmeanLogo = 0.0;
  double kmeanLogoConfidence = 0.0;
  double kmeanShotFrequency = 0.0;
  ShotClassifier logoClassifier;
  ShotClassifier noLogoClassifier;
  bool logoPresent = true;
  int32_t sourceKind = Other;

 private:
  tzIVideoSource* source = &video;
};
