#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/BorderInfo.h"
#include "logo/LogoMatch.h"
#include "logo/PersistentLogo.h"
#include "shots/ShotPass.h"

struct RecordingAnalyzer;
class FrameWorkers;
struct MiddleCropLayout;
class MiddleCropGuess;
class MiddleCropStore;
class MiddleFrameFollower;

// The frame stages of the pipeline on worker threads, one worker for the sequential run: the
// shot pass gathers the logo edge sums of frames 1, 101, 201, ... on the way, and a pass over
// each shot's middle frame measures what logo matching and the borders read of it. Every
// stage keeps its order, console output and files for any number of workers; only the work
// behind them is shared out.
class FrameStages {
 public:
  // Worker threads and the decoder threads of each for the `threads` setting (0 means the
  // cores this process may use): a worker per core, or fewer workers with more decoder
  // threads each where memory does not allow that, so that the workers' decoders and their
  // evaluations of a script of `scriptBytes` bytes stay within memory. decoderThreads > 0
  // fixes the decoder threads. One worker means the sequential run.
  struct Plan {
    int workers;
    int decoderThreads;
  };
  static Plan PlanWorkers(int setting, int frameWidth, int frameHeight, int frameCount, size_t scriptBytes,
                          int decoderThreads);
  // Pictures' worth of memory one worker's decoder with its clip holds, and each further
  // decoder thread (H.264 at 1080p, measured); what the run holds for each frame of the
  // recording besides.
  static constexpr double kWorkerPictures = 10.0;
  static constexpr double kThreadPictures = 3.0;
  static constexpr double kBytesPerFrame = 120.0;
  static constexpr int kMostDecoderThreads = 4;

  // The shot pass keeps what the later stages read of each shot's middle frame (its borders
  // and the part of a logo corner where the logo seems to be, MiddleFrameCrops.h), so that only the shots it could not follow are
  // decoded a second time. `ringBytes`: what the workers together hold of frames that may
  // still be a middle one (0: the side path is off, every middle frame is decoded again; the
  // default for frames up to 720 x 576, where it does not pay); `memoryBytes`: the records
  // of middle frames kept in memory until the logo mask is known, the rest going to a
  // temporary file. VANTREL_MIDDLE_RING and VANTREL_MIDDLE_MEMORY (bytes) override them.
  struct SidePath {
    size_t ringBytes;
    size_t memoryBytes;
  };
  static SidePath SidePathBounds(int frameWidth, int frameHeight);

  // The workers for the analyzer's source. One worker reads the analyzer's source itself: when
  // one is planned or asked for, for a source the analyzer did not open itself, or when the
  // worker sources cannot be opened on the same script.
  static std::unique_ptr<FrameStages> Open(RecordingAnalyzer& analyzer);
  ~FrameStages();

  int WorkerThreads() const;
  int DecoderThreads() const { return decoderThreads; }

  void DetectShotsAndBlackFrames();
  void ExtractLogoMask();
  // Decodes every shot's middle frame on the workers, measuring its borders and (withLogo)
  // its logo match, while `consume` runs on the calling thread and takes the shots' values
  // in order through Logo and Borders, which wait for them.
  void MeasureMiddleFrames(bool withLogo, const std::function<void()>& consume);
  // Middle frames the last MeasureMiddleFrames decoded again, and those the shot pass kept
  // (of which `spilled` went through the temporary file).
  struct MiddleCounts {
    int decoded = 0;
    int kept = 0;
    int spilled = 0;
  };
  MiddleCounts MiddleFrames() const { return middleCounts; }
  // How the workers spent the last shot pass.
  const PassTimes& ShotPassTimes() const { return passTimes; }
  LogoMatchValues Logo(int shot);
  BorderInfo Borders(size_t shot);

 private:
  FrameStages(RecordingAnalyzer& analyzer, std::unique_ptr<FrameWorkers> workers, int decoderThreads);
  void WaitForShot(size_t shot);

  RecordingAnalyzer& analyzer;
  std::unique_ptr<FrameWorkers> workers;
  int decoderThreads;
  std::unique_ptr<LogoEdgeSums> edgeSums;  // the shot pass's samples, of all workers
  std::mutex edgeSumsMutex;
  std::vector<BorderInfo> borders;                      // per shot, once measured
  std::vector<LogoMatchValues> logo;                    // per shot
  std::vector<BorderInfo> frameBorders;  // per frame, measured by the shot pass (no logo stages)
  std::vector<uint8_t> frameMeasured;    // per frame: frameBorders holds it
  std::unique_ptr<MiddleCropLayout> cropLayout;  // the side path, when it is on
  std::unique_ptr<MiddleCropGuess> cropGuess;  // while the shot pass runs
  int guessAt = 1;                              // the samples of the next guess (under edgeSumsMutex)
  std::unique_ptr<MiddleCropStore> crops;
  std::vector<std::unique_ptr<MiddleFrameFollower>> followers;  // one per worker
  MiddleCounts middleCounts;
  PassTimes passTimes;
  struct Progress;
  std::unique_ptr<Progress> progress;
};
