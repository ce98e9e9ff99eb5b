#include "app/ParallelStages.h"

#include <algorithm>
#include <thread>

#include "app/RecordingAnalyzer.h"
#include "decision/Borders.h"
#include "decision/ParallelBorders.h"
#include "logo/LogoMatch.h"
#include "platform/Script.h"
#include "shots/FrameWorkers.h"
#include "shots/ParallelShotPass.h"

namespace {

// A script's clip together with the engine that evaluated it.
class EngineClip final : public Clip {
 public:
  EngineClip(std::unique_ptr<ScriptEngine> e, ClipPtr c) : engine(std::move(e)), clip(std::move(c)) {}
  const ClipInfo& Info() const override { return clip->Info(); }
  bool GetFrame(int n, uint8_t* dst) override { return clip->GetFrame(n, dst); }

 private:
  std::unique_ptr<ScriptEngine> engine;
  ClipPtr clip;  // released before its engine
};

}  // namespace

// The shots of the middle-frame pass, in groups handed out in order.
struct ParallelStages::Progress {
  Progress(int groups, int workers, size_t size) : board(groups, workers), groupSize(size) {}
  WorkBoard board;
  size_t groupSize;
};

int ParallelStages::WorkerCount(int setting, int frameWidth, int frameHeight, int frameCount) {
  int count = setting;
  if (count <= 0) count = int(std::max(1u, std::thread::hardware_concurrency()));
  // Each worker holds a single-threaded decoder with its reference pictures (about eleven
  // pictures' worth of memory for H.264, measured: 34 MB at 1080p) and its own copy of the
  // frame index with its lookup, which grow with the recording (about 100 bytes a frame).
  // The run keeps below about 380 MB in all: the program itself and the analyzer's own
  // source take some 90 MB at 1080p.
  const double picture = 1.5 * double(std::max(frameWidth, 0)) * double(std::max(frameHeight, 0));
  const double perFrame = 100.0 * double(std::max(frameCount, 0));
  const double budget = 380e6 - (50e6 + 11.0 * picture + perFrame);
  const int memoryCap = int(budget / (11.0 * picture + perFrame + 1.0));
  return std::clamp(count, 1, std::max(1, memoryCap));
}

std::unique_ptr<ParallelStages> ParallelStages::Open(RecordingAnalyzer& a) {
  tzIVideoSource& source = a.Source();
  if (&source != &a.video || a.scriptPath.empty()) return nullptr;
  const int count = WorkerCount(a.settings.threads, source.GetWidth(), source.GetHeight(), source.GetFrameCount());
  if (count <= 1 || source.GetFrameCount() < 2) return nullptr;
  const std::string path = a.scriptPath;
  auto open = [path]() -> ClipPtr {
    // The script evaluated anew for each worker; the frame index it needs was cached when the
    // analyzer opened the same script, and building it again would not be shown.
    MediaSourceOptions options;
    options.showProgress = false;
    auto engine = std::make_unique<ScriptEngine>(options);
    std::string error;
    ClipPtr clip = engine->EvaluateFile(path, &error);
    if (!clip) return nullptr;
    return std::make_shared<EngineClip>(std::move(engine), std::move(clip));
  };
  auto workers = std::make_unique<FrameWorkers>(count, open, source);
  if (!workers->Ok()) return nullptr;
  return std::unique_ptr<ParallelStages>(new ParallelStages(a, std::move(workers)));
}

ParallelStages::ParallelStages(RecordingAnalyzer& a, std::unique_ptr<FrameWorkers> w)
    : analyzer(a), workers(std::move(w)) {}

ParallelStages::~ParallelStages() = default;

int ParallelStages::WorkerThreads() const { return workers->Count(); }

void ParallelStages::DetectShotsAndBlackFrames() {
  SampleVisitor onSample;
  if (analyzer.settings.analyzelogo) {
    const int W = analyzer.Source().GetWidth();
    const int H = analyzer.Source().GetHeight();
    for (int i = 0; i < workers->Count(); ++i) edgeSums.push_back(std::make_unique<LogoEdgeSums>(W, H));
    onSample = [this](int worker, int, const uint8_t* luma) { edgeSums[size_t(worker)]->Add(luma); };
  }
  DetectShotsAndBlackFramesParallel(analyzer, *workers, onSample);
}

void ParallelStages::ExtractLogoMask() {
  LogoEdgeSums total(analyzer.Source().GetWidth(), analyzer.Source().GetHeight());
  for (const auto& sums : edgeSums) total.Merge(*sums);
  edgeSums.clear();
  ExtractLogoMaskFromSums(analyzer, total);
}

void ParallelStages::WaitForShot(size_t shot) { progress->board.WaitFor(int(shot / progress->groupSize)); }

void ParallelStages::MeasureMiddleFrames(bool withLogo, const std::function<void()>& consume) {
  const std::vector<ShotRecord>& shots = analyzer.shots;
  const size_t shotCount = shots.size();
  borders.assign(shotCount, BorderInfo{});
  logo.assign(shotCount, LogoMatchValues{});
  const LogoMask* mask = analyzer.logoMask.get();
  const bool matchLogo = withLogo && mask && mask->maskPixelCount > 0 && mask->width > 0 && mask->height > 0;

  // Groups of consecutive shots, each worker's share in order: middle frames after one
  // another are reached by decoding on rather than seeking.
  const size_t groups = size_t(std::max(1, workers->Count() * 16));
  const size_t groupSize = std::max<size_t>(1, (shotCount + groups - 1) / groups);
  const int groupCount = int((shotCount + groupSize - 1) / groupSize);
  progress = std::make_unique<Progress>(groupCount, workers->Count(), groupSize);

  auto work = [&](int worker) {
    WorkerFrame reader(workers->Source(worker));
    const size_t regionBytes = matchLogo ? size_t(mask->width) * size_t(mask->height) : 0;
    std::vector<uint8_t> region(regionBytes), edges(regionBytes);
    for (int group = progress->board.Take(worker); group < groupCount; group = progress->board.Take(worker)) {
      const size_t end = std::min(shotCount, size_t(group + 1) * groupSize);
      for (size_t i = size_t(group) * groupSize; i < end; ++i) {
        const uint8_t* luma = reader.Read(shots[i].position + (shots[i].length >> 1));
        borders[i] = MeasureFrameBorders(luma, reader.Width(), reader.Height());
        if (matchLogo) {
          logo[i].edge = ComputeEdgeLogoMatch(*mask, luma, reader.Width(), region.data(), edges.data());
          logo[i].alpha = ComputeAlphaLogoMatch(*mask, luma, reader.Width(), region.data());
        }
      }
      progress->board.Done(group);
      analyzer.progress.Advance(int64_t(end - size_t(group) * groupSize));
    }
  };
  workers->Run(work, consume);
  bordersMeasured = true;
}

void ParallelStages::MatchLogo() {
  MeasureMiddleFrames(true, [this] {
    MatchLogoFrom(analyzer, [this](int i) {
      WaitForShot(size_t(i));
      return logo[size_t(i)];
    });
  });
}

void ParallelStages::ExtractBorders() {
  auto measured = [this](size_t k) {
    WaitForShot(k);
    return borders[k];
  };
  if (bordersMeasured) {
    ExtractBordersFrom(analyzer, measured);
  } else {
    MeasureMiddleFrames(false, [&] { ExtractBordersFrom(analyzer, measured); });
  }
}
