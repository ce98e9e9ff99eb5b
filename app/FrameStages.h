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
  // cores this process may use): the plan with the least expected time for the shot pass
  // among those whose workers' decoders and evaluations of a script of `scriptBytes` bytes
  // stay within memory. A single-threaded decoder costs the least time per picture, so the
  // plans start from a worker per core; where memory does not allow that, further decoder
  // threads keep the remaining cores busy. decoderThreads > 0 fixes the decoder threads of
  // the first worker (opened already). One worker means the sequential run.
  struct Plan {
    int workers;
    int decoderThreads;  // of the first workers, the most of any
    int fewerThreads = 0;  // the last this many workers decode with one thread less
    int ThreadsOf(int worker) const { return worker < workers - fewerThreads ? decoderThreads : decoderThreads - 1; }
    int Threads() const { return workers * decoderThreads - fewerThreads; }
  };
  // A decoder gains less from each further thread: one takes at most this many.
  static constexpr int kMostDecoderThreads = 3;
  // What a decoder of the recording's codec costs: pictures' worth of memory for one worker
  // and for each further decoder thread, and a decoder of n threads (index n - 1) against a
  // single-threaded one: how much faster it decodes, and how much more CPU time it takes for
  // the same pictures.
  struct DecoderModel {
    double workerPictures;
    double threadPictures;
    double speed[kMostDecoderThreads];
    double cpu[kMostDecoderThreads];
  };
  static Plan PlanWorkers(int setting, int frameWidth, int frameHeight, int frameCount, size_t scriptBytes,
                          int decoderThreads, const DecoderModel* model = nullptr, int keyFrames = 0);
  // The shot pass's work items begin at key frames: a short recording with long groups of
  // pictures has few of them (30 in 5 minutes of 10-second groups), and with a worker for
  // every few the workers wait for the last ones. So each worker gets at least this many
  // groups, when the plan knows the recording's key frames.
  static constexpr int kLeastGroupsPerWorker = 5;
  // What the run holds for each frame of the recording besides the workers.
  static constexpr double kBytesPerFrame = 120.0;
  // The expected time of the shot pass for a plan on `cores` cores, in the time a
  // single-threaded decoder takes for the whole recording.
  static double ExpectedTime(const Plan& plan, int cores, const DecoderModel* model = nullptr);
  // H.264 (also taken for codecs not measured) and HEVC, measured at 1080p.
  static const DecoderModel kH264;
  static const DecoderModel kHevc;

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
  // The most decoder threads of any worker, and the workers with one thread less.
  int DecoderThreads() const { return plan.decoderThreads; }
  int WorkersWithFewerThreads() const { return plan.fewerThreads; }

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
  FrameStages(RecordingAnalyzer& analyzer, std::unique_ptr<FrameWorkers> workers, const Plan& plan);
  void WaitForShot(size_t shot);

  RecordingAnalyzer& analyzer;
  std::unique_ptr<FrameWorkers> workers;
  Plan plan;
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
