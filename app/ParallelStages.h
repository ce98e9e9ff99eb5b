#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/BorderInfo.h"
#include "logo/ParallelLogo.h"

struct RecordingAnalyzer;
class FrameWorkers;

// The frame stages of the pipeline with the decoding spread over worker threads: the shot
// pass gathers the logo edge sums of frames 1, 101, 201, ... on the way, and each shot's
// middle frame is decoded once for both logo matching and border extraction. Every stage
// keeps its order, console output and files; only the work behind them is shared out.
class ParallelStages {
 public:
  // Worker threads and the decoder threads of each for the `threads` setting (0 means the
  // cores this process may use): a worker per core, or fewer workers with more decoder
  // threads each where memory does not allow that, so that the workers' decoders and their
  // evaluations of a script of `scriptBytes` bytes stay within memory. decoderThreads > 0
  // fixes the decoder threads. One worker means the sequential stages.
  struct Plan {
    int workers;
    int decoderThreads;
  };
  static Plan PlanWorkers(int setting, int frameWidth, int frameHeight, int frameCount, size_t scriptBytes,
                          int decoderThreads);
  // Pictures' worth of memory one worker's decoder with its clip holds, and each further
  // decoder thread (H.264 at 1080p, measured).
  static constexpr double kWorkerPictures = 11.0;
  static constexpr double kThreadPictures = 4.5;
  static constexpr int kMostDecoderThreads = 4;

  // Null when the sequential stages are to run: one worker, a source the analyzer did not
  // open itself, or worker sources that cannot be opened on the same script.
  static std::unique_ptr<ParallelStages> Open(RecordingAnalyzer& analyzer);
  ~ParallelStages();

  int WorkerThreads() const;
  int DecoderThreads() const { return decoderThreads; }

  void DetectShotsAndBlackFrames();
  void ExtractLogoMask();
  void MatchLogo();
  void ExtractBorders();

 private:
  ParallelStages(RecordingAnalyzer& analyzer, std::unique_ptr<FrameWorkers> workers, int decoderThreads);
  // Decodes every shot's middle frame on the workers, measuring its borders and (withLogo)
  // its logo match, while `consume` runs on the calling thread and waits for shots in order
  // through `wait`.
  void MeasureMiddleFrames(bool withLogo, const std::function<void()>& consume);
  void WaitForShot(size_t shot);

  RecordingAnalyzer& analyzer;
  std::unique_ptr<FrameWorkers> workers;
  int decoderThreads;
  std::vector<std::unique_ptr<LogoEdgeSums>> edgeSums;  // one per worker
  std::vector<BorderInfo> borders;                      // per shot, once measured
  std::vector<LogoMatchValues> logo;                    // per shot
  bool bordersMeasured = false;
  std::vector<BorderInfo> frameBorders;  // per frame, measured by the shot pass (no logo stages)
  std::vector<uint8_t> frameMeasured;    // per frame: frameBorders holds it
  struct Progress;
  std::unique_ptr<Progress> progress;
};
