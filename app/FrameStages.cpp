#include "app/FrameStages.h"

#include "app/MiddleFrameCrops.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/FrameReader.h"
#include "core/RecordingAnalyzer.h"
#include "decision/Borders.h"
#include "logo/LogoMatch.h"
#include "platform/Script.h"
#include "core/FrameWorkers.h"
#include "shots/ShotPass.h"

namespace {

// A script's clip together with the engine that evaluated it.
class EngineClip final : public Clip {
 public:
  EngineClip(std::unique_ptr<ScriptEngine> e, ClipPtr c) : engine(std::move(e)), clip(std::move(c)) {}
  const ClipInfo& Info() const override { return clip->Info(); }
  bool GetFrame(int n, uint8_t* dst) override { return clip->GetFrame(n, dst); }
  const uint8_t* FrameInPlace(int n) override { return clip->FrameInPlace(n); }
  std::vector<int32_t> KeyFrames() const override { return clip->KeyFrames(); }
  PlaneView LumaInPlace(int n) override { return clip->LumaInPlace(n); }
  ChromaView ChromaInPlace(int n) override { return clip->ChromaInPlace(n); }
  size_t ParsedBytes() const { return engine->ParsedBytes(); }
  const Clip& Inner() const { return *clip; }

 private:
  std::unique_ptr<ScriptEngine> engine;
  ClipPtr clip;  // released before its engine
};

// The cores this process may run on (as taskset or a container limits them), not all the
// machine has.
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

size_t BytesFromEnvironment(const char* name, size_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return end && *end == '\0' ? size_t(value) : fallback;
}

// VANTREL_PLAN=<workers>x<threads> (say 15x1), or <a>x<threads>+<b>x<threads - 1> (say
// 2x2+10x1) for a mixed plan, replaces the planned workers and decoder threads, for
// measuring what a plan costs; it is no setting and leaves the memory bound.
std::optional<FrameStages::Plan> PlanFromEnvironment() {
  const char* text = std::getenv("VANTREL_PLAN");
  if (!text || !*text) return std::nullopt;
  int workers = 0, threads = 0, more = 0, fewer = 0;
  char tail = 0;
  const int n = std::sscanf(text, "%dx%d+%dx%d%c", &workers, &threads, &more, &fewer, &tail);
  if (workers < 1 || threads < 1) return std::nullopt;
  if (n == 2) return FrameStages::Plan{workers, threads, 0};
  if (n == 4 && more >= 1 && fewer == threads - 1 && fewer >= 1) return FrameStages::Plan{workers + more, threads, more};
  return std::nullopt;
}

}  // namespace

FrameStages::SidePath FrameStages::SidePathBounds(int frameWidth, int frameHeight) {
  // A record holds the borders and the part of one logo corner where the logo seems to be
  // (at most the corner, 100 KB at 1080p). A ring keeps about what its window holds (pages
  // go back as their records leave it), so the rings of all workers together hold about half
  // their bound at the peak. Rings of 64 MB in all keep 107 to 109 of the 113 middle frames
  // of 5 minutes of 1080p H.264 with eleven workers, for 16 MB more at the peak than rings of
  // 32 MB, which keep 99 to 102 (96 MB: 111); each one missed costs a seek and a decode of up
  // to a group of pictures, 0.1 to 0.4 s of CPU time. Up to 720 x 576 the second decode is
  // cheap (MPEG-2, short key frame distances), yet it still came to a tenth of all pictures
  // decoded on 10 minutes of SD: rings of 16 MB keep all 229 middle frames there, for 6 %
  // less CPU and wall time and no higher peak (8 MB: 2 to 5 missed). The records go to the
  // temporary file as they come: each is read once, and keeping them in memory (16 MB) bought
  // no time, only a 16 MB higher peak.
  const bool large = int64_t(frameWidth) * int64_t(frameHeight) > int64_t(720) * 576;
  return {BytesFromEnvironment("VANTREL_MIDDLE_RING", large ? size_t(64) << 20 : size_t(16) << 20),
          BytesFromEnvironment("VANTREL_MIDDLE_MEMORY", 0)};
}

// The shots of the middle-frame pass, in groups handed out in order.
struct FrameStages::Progress {
  Progress(int groups, int workers, size_t size) : board(groups, workers), groupSize(size) {}
  WorkBoard board;
  size_t groupSize;
};

// H.264 at 1080p: the memory as PlanWorkers tells; the speeds and CPU times of decoders of 2
// and 3 threads measured with two workers.
const FrameStages::DecoderModel FrameStages::kH264 = {8.5, 3.8, {1.0, 1.31, 1.48}, {1.0, 1.20, 1.25}};
// HEVC at 1080p, whole runs with the plans forced on 15 cores: 9 single-threaded workers
// peaked at 352 to 355 MB, 5 of 3 threads at 330 MB, 7 of 2 at 367 MB, 11 with one more
// thread at 423 MB (about 30 MB a worker and 10 MB a further thread). Its frame threads pay
// far better than H.264's: 5 of 3 took 3.3 s and 37.5 s of CPU time, 9 single-threaded
// workers 3.9 to 4.1 s and 32 to 35 s.
const FrameStages::DecoderModel FrameStages::kHevc = {9.8, 3.3, {1.0, 1.8, 2.4}, {1.0, 1.07, 1.1}};

double FrameStages::ExpectedTime(const Plan& plan, int cores, const DecoderModel* model) {
  const DecoderModel& m = model ? *model : kH264;
  // The workers share the recording's work items as each gets through its own (WorkBoard):
  // each goes at its decoder's speed while the cores keep up with the CPU time all take.
  double speed = 0.0, cpu = 0.0;
  for (int threads : {plan.decoderThreads, plan.decoderThreads - 1}) {
    if (threads < 1 || threads > kMostDecoderThreads) continue;
    const int count = threads == plan.decoderThreads ? plan.workers - plan.fewerThreads : plan.fewerThreads;
    speed += count * m.speed[threads - 1];
    cpu += count * m.speed[threads - 1] * m.cpu[threads - 1];
  }
  if (speed <= 0.0) return 1.0;
  return std::max(1.0 / speed, cpu / speed / double(std::max(cores, 1)));
}

FrameStages::Plan FrameStages::PlanWorkers(int setting, int frameWidth, int frameHeight, int frameCount,
                                                 size_t scriptBytes, int decoderThreads, const DecoderModel* model,
                                                 int keyFrames) {
  const DecoderModel& m = model ? *model : kH264;
  int cores = setting;
  if (cores <= 0) cores = UsableCores();
  // What one worker holds, measured for H.264 at 1080p (whole runs with the plans forced, 2,
  // 6, 8, 12 and 15 single-threaded workers: 25 to 26 MB more for each, about kH264.workerPictures
  // pictures): its decoder's pool of pictures (five for a stream of two references that
  // reorders two) with their side tables (1.2 MB a picture), its decoder's tables, the shot
  // pass's histograms; its place in the shared frame index (a few bytes a frame); and its own
  // evaluation of the script, which grows with the script's text (about 130 bytes a byte
  // while it is evaluated, measured on scripts of 200,000 lines). Each further decoder thread
  // of a worker holds the pictures it decodes ahead, about kH264.threadPictures pictures (10 to
  // 12 MB at 1080p).
  // The run keeps below about 390 MB in all. The rest: the program itself with the
  // analyzer's own source and the audio (50 MB), the middle frames the shot pass keeps
  // (SidePathBounds: about 32 MB at 1080p) and what grows with the recording's length, about
  // kBytesPerFrame a frame (the frame index, the per-frame results of the passes, the audio
  // levels; 19 MB more for 2 hours than for 10 minutes with the same workers). So 15 cores
  // take 11 single-threaded workers and one more thread at 1080p, 10 workers for 2 hours;
  // 11 of them with one more thread peaked at 383 MB; with the rings of 32 MB, 12
  // single-threaded workers peaked at 390 MB, 15 at 466 MB.
  const double picture = 1.5 * double(std::max(frameWidth, 0)) * double(std::max(frameHeight, 0));
  const double frames = double(std::max(frameCount, 0));
  const double worker = m.workerPictures * picture + 8.0 * frames + 160.0 * double(scriptBytes);
  const SidePath side = SidePathBounds(frameWidth, frameHeight);
  const double kept = side.ringBytes > 0 ? 0.5 * double(side.ringBytes) + double(side.memoryBytes) : 0.0;
  const double budget = 390e6 - (50e6 + kept + kBytesPerFrame * frames);
  auto cost = [&](const Plan& p) { return double(p.workers) * worker + (p.Threads() - p.workers) * m.threadPictures * picture; };
  // Every number of workers up to one per core, each with as many further threads (spread
  // evenly, the first workers taking one more) as memory allows up to one thread per core;
  // the least expected time wins, and between equal times the fewer threads.
  Plan best{1, 1};
  double bestTime = 1.0;
  const int fixed = std::min(decoderThreads, kMostDecoderThreads);
  // 5 minutes of 1080p in groups of 10 s (30 groups): 11 single-threaded workers and one more
  // thread took 3.6 s, 5 to 7 workers of 2 or 3 threads 3.1 to 3.2 s (3.4 s for 7 of 2).
  const int mostWorkers = keyFrames > 0 ? std::max(2, keyFrames / kLeastGroupsPerWorker) : cores;
  for (int workers = 2; workers <= std::min(cores, mostWorkers); ++workers) {
    // With the first worker's threads fixed, the plan may take more threads than cores: frame
    // threads wait on each other, and 6 workers of 3 threads on 15 cores (5 minutes of
    // 10-second groups) took 4.1 s against 4.3 s for 3 of 3 and 3 of 2.
    const int most = fixed > 0 ? workers * fixed : std::min(workers * kMostDecoderThreads, std::max(cores, workers));
    const int fewest = fixed > 0 ? std::max(workers, (fixed - 1) * workers + 1) : workers;
    for (int threads = fewest; threads <= most; ++threads) {
      Plan p{workers, (threads + workers - 1) / workers, 0};
      p.fewerThreads = p.decoderThreads * workers - threads;
      if (fixed > 0 && p.decoderThreads != fixed) continue;
      if (cost(p) > budget) break;
      const double time = ExpectedTime(p, cores, &m);
      if (time < bestTime * (1.0 - 1e-9)) best = p, bestTime = time;
    }
  }
  return best;
}

std::unique_ptr<FrameStages> FrameStages::Open(RecordingAnalyzer& a) {
  tzIVideoSource& source = a.Source();
  std::unique_ptr<FrameStages> one(new FrameStages(a, std::make_unique<FrameWorkers>(source), Plan{1, 1}));
  if (&source != &a.video || a.scriptPath.empty() || source.GetFrameCount() < 2) return one;
  const int W = source.GetWidth(), H = source.GetHeight(), F = source.GetFrameCount();
  // The script's own text is the least each worker will parse (imports add to it).
  std::error_code ec;
  const uintmax_t scriptFileBytes = std::filesystem::file_size(a.scriptPath, ec);
  const std::optional<Plan> forced = PlanFromEnvironment();
  const Plan plain = forced ? *forced : PlanWorkers(a.settings.threads, W, H, F, ec ? 0 : size_t(scriptFileBytes), 0);
  if (plain.workers <= 1) return one;
  // Above 720 x 576, blocks of 128 KiB and more (the workers' decoded pictures and their
  // decoders' per-picture tables) are mapped on their own and returned when freed. glibc's
  // adaptive threshold would move them into the heap arenas once the first one is freed,
  // where every worker thread's arena keeps the most it ever held: 30 to 50 MB more at the
  // peak with the workers of 1080p. Every seek opens a fresh decoder, whose pictures are then
  // mapped anew (0.9 s more system time for 5 minutes of 1080p); on SD that cost more time
  // than the 20 MB it saved were worth.
  if (int64_t(W) * int64_t(H) > int64_t(720) * 576) mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const std::string path = a.scriptPath;
  // The workers' sources share the frame index the analyzer's source holds: the media layer
  // hands out the index in use for a file instead of loading a copy.
  auto openWith = [path](int threads) -> std::shared_ptr<EngineClip> {
    MediaSourceOptions options;
    options.showProgress = false;
    options.decoderThreads = threads;
    auto engine = std::make_unique<ScriptEngine>(options);
    std::string error;
    ClipPtr clip = engine->EvaluateFile(path, &error);
    if (!clip) return nullptr;
    return std::make_shared<EngineClip>(std::move(engine), std::move(clip));
  };
  // Every worker evaluates the script anew. The first does so alone: what its script took to
  // evaluate decides how many may do so side by side, so that a script of a million lines
  // is not evaluated on every core at once.
  std::shared_ptr<EngineClip> first = openWith(plain.decoderThreads);
  if (!first) return one;
  // The plan above is H.264's without the key frames; a recording of another measured codec,
  // or of few groups of pictures, is planned again with its own costs and groups, and the
  // first worker opened again if its decoder threads change.
  const DecoderModel* model = MediaClipCodecName(first->Inner()) == "hevc" ? &kHevc : nullptr;
  const int keyFrames = int(first->KeyFrames().size());
  int firstThreads = plain.decoderThreads;
  if ((model || keyFrames > 0) && !forced) {
    const Plan again = PlanWorkers(a.settings.threads, W, H, F, first->ParsedBytes(), 0, model, keyFrames);
    if (again.workers <= 1) return one;
    if (again.decoderThreads != firstThreads) {
      first = openWith(again.decoderThreads);
      if (!first) return one;
      firstThreads = again.decoderThreads;
    }
  }
  Plan plan = PlanWorkers(a.settings.threads, W, H, F, first->ParsedBytes(), firstThreads, model, keyFrames);
  if (forced) plan = *forced;
  if (plan.workers <= 1) return one;
  auto open = [&openWith, plan](int worker) -> ClipPtr { return openWith(plan.ThreadsOf(worker)); };
  auto workers = std::make_unique<FrameWorkers>(plan.workers, open, source, first);
  if (!workers->Ok()) return one;
  return std::unique_ptr<FrameStages>(new FrameStages(a, std::move(workers), plan));
}

FrameStages::FrameStages(RecordingAnalyzer& a, std::unique_ptr<FrameWorkers> w, const Plan& p)
    : analyzer(a), workers(std::move(w)), plan(p) {}

FrameStages::~FrameStages() = default;

int FrameStages::WorkerThreads() const { return workers->Count(); }

void FrameStages::DetectShotsAndBlackFrames() {
  SampleVisitor onSample;
  if (analyzer.settings.analyzelogo) {
    const int W = analyzer.Source().GetWidth();
    const int H = analyzer.Source().GetHeight();
    // One set of counts for all workers: a sample comes every 100 frames, and counts of 1080p
    // take 1.6 MB, which each worker would hold otherwise. Counting is adding, so the order of
    // the samples does not change the sums.
    edgeSums = std::make_unique<LogoEdgeSums>(W, H);
    guessAt = 1;
    onSample = [this](int, int, const uint8_t* luma, ptrdiff_t stride) {
      std::lock_guard<std::mutex> lock(edgeSumsMutex);
      edgeSums->Add(luma, stride);
      // Where the logo seems to be, from the samples so far: at 1, 2, 3, 4, 6, 8, 12, ...
      // samples, each a few milliseconds. The guess only decides what the middle-frame records
      // keep; a record that misses part of the final mask is decoded again.
      if (!cropLayout || edgeSums->sampled < guessAt) return;
      guessAt = std::max(guessAt + 1, guessAt * 3 / 2);
      const PersistentLogo found = PersistentLogoMask(*edgeSums);
      cropGuess->Offer(edgeSums->sampled, cropLayout->GuessFor(found.corner, found.mask.data()));
    };
  }
  // Without the logo stages no stage decodes the shots' middle frames for its own needs, so
  // the borders of every frame are measured on the way and the border stage decodes none.
  FrameVisitor onFrame;
  if (!analyzer.settings.analyzelogo) {
    const int W = analyzer.Source().GetWidth();
    const int H = analyzer.Source().GetHeight();
    const size_t frames = size_t(std::max(analyzer.Source().GetFrameCount(), 0));
    frameBorders.assign(frames, BorderInfo{});
    frameMeasured.assign(frames, 0);
    onFrame = [this, W, H](int, int frame, const uint8_t* luma, ptrdiff_t stride) {
      frameBorders[size_t(frame)] = MeasureFrameBorders(luma, W, H, stride);
      frameMeasured[size_t(frame)] = 1;
    };
  }
  // With the logo stages, each worker follows the cuts of its own frames and keeps the
  // middle frames' borders and logo corners.
  PassFrameVisitor onPassFrame;
  const SidePath bounds = SidePathBounds(analyzer.Source().GetWidth(), analyzer.Source().GetHeight());
  const int32_t frameCount = std::max(analyzer.Source().GetFrameCount(), 0);
  if (analyzer.settings.analyzelogo && bounds.ringBytes > 0 && frameCount >= 2) {
    const int W = analyzer.Source().GetWidth();
    const int H = analyzer.Source().GetHeight();
    cropLayout = std::make_unique<MiddleCropLayout>(W, H);
    cropGuess = std::make_unique<MiddleCropGuess>();
    const size_t perWorker = bounds.ringBytes / size_t(workers->Count());
    if (perWorker >= MiddleCropLayout::kHeaderBytes) {
      crops = std::make_unique<MiddleCropStore>(bounds.memoryBytes);
      const bool quarter = analyzer.settings.quaterframesd;
      for (int i = 0; i < workers->Count(); ++i)
        followers.push_back(std::make_unique<MiddleFrameFollower>(*cropLayout, perWorker, quarter ? W >> 1 : W,
                                                                  quarter ? H >> 1 : H, frameCount, *crops,
                                                                  *cropGuess));
      onPassFrame = [this](const PassFrame& f) { followers[size_t(f.worker)]->See(f); };
    } else {
      cropLayout.reset();
    }
  }
  ::DetectShotsAndBlackFrames(analyzer, *workers, onSample, onFrame, onPassFrame, &passTimes);
  for (auto& follower : followers) follower->Finish();
  followers.clear();
  cropGuess.reset();
}

void FrameStages::ExtractLogoMask() {
  std::unique_ptr<LogoEdgeSums> total = std::move(edgeSums);
  if (!total) total = std::make_unique<LogoEdgeSums>(analyzer.Source().GetWidth(), analyzer.Source().GetHeight());
  ExtractLogoMaskFromSums(analyzer, *total);
}

void FrameStages::WaitForShot(size_t shot) { progress->board.WaitFor(int(shot / progress->groupSize)); }

void FrameStages::MeasureMiddleFrames(bool withLogo, const std::function<void()>& consume) {
  const std::vector<ShotRecord>& shots = analyzer.shots;
  const size_t shotCount = shots.size();
  borders.assign(shotCount, BorderInfo{});
  logo.assign(shotCount, LogoMatchValues{});
  // Shots whose middle frame the shot pass measured already need no decoding.
  std::vector<uint8_t> measured(shotCount, 0);
  if (!withLogo && !frameMeasured.empty()) {
    for (size_t i = 0; i < shotCount; ++i) {
      const size_t middle = size_t(shots[i].position + (shots[i].length >> 1));
      if (middle < frameMeasured.size() && frameMeasured[middle]) {
        borders[i] = frameBorders[middle];
        measured[i] = 1;
      }
    }
  }
  const LogoMask* mask = analyzer.logoMask.get();
  const bool matchLogo = withLogo && mask && mask->maskPixelCount > 0 && mask->width > 0 && mask->height > 0;
  // The records the shot pass kept serve where they hold what the mask reads of its corner.
  const CropBox need = matchLogo && cropLayout ? cropLayout->NeededBy(*mask) : CropBox{};
  MiddleCropStore* kept = crops && (!matchLogo || need.corner >= 0) ? crops.get() : nullptr;

  // Groups of consecutive shots, each worker's share in order: middle frames after one
  // another are reached by decoding on rather than seeking.
  const size_t groups = size_t(std::max(1, workers->Count() * 16));
  const size_t groupSize = std::max<size_t>(1, (shotCount + groups - 1) / groups);
  const int groupCount = int((shotCount + groupSize - 1) / groupSize);
  progress = std::make_unique<Progress>(groupCount, workers->Count(), groupSize);

  std::atomic<int> decoded{0}, fromPass{0};
  auto work = [&](int worker) {
    const std::unique_ptr<FrameReader> frames = workers->Reader(worker);
    FrameReader& reader = *frames;
    const size_t regionBytes = matchLogo ? size_t(mask->width) * size_t(mask->height) : 0;
    std::vector<uint8_t> region(regionBytes), edges(regionBytes);
    std::vector<uint8_t> record;
    for (int group = progress->board.Take(worker); group < groupCount; group = progress->board.Take(worker)) {
      const size_t end = std::min(shotCount, size_t(group + 1) * groupSize);
      for (size_t i = size_t(group) * groupSize; i < end; ++i) {
        if (measured[i]) continue;
        const int32_t middle = shots[i].position + (shots[i].length >> 1);
        if (kept && kept->Get(middle, record) && MiddleCropLayout::BoxOf(record.data()).Holds(need)) {
          borders[i] = MiddleCropLayout::Borders(record.data());
          if (matchLogo) {
            cropLayout->Region(record.data(), region.data());
            logo[i].edge = EdgeLogoMatchOfRegion(*mask, region.data(), edges.data());
            logo[i].alpha = AlphaLogoMatchOfRegion(*mask, region.data());
          }
          fromPass.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        decoded.fetch_add(1, std::memory_order_relaxed);
        const uint8_t* luma = reader.Read(middle);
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
  middleCounts = {decoded.load(), fromPass.load(), kept ? int(kept->Spilled()) : 0};
  crops.reset();
  cropLayout.reset();
}

LogoMatchValues FrameStages::Logo(int shot) {
  WaitForShot(size_t(shot));
  return logo[size_t(shot)];
}

BorderInfo FrameStages::Borders(size_t shot) {
  WaitForShot(shot);
  return borders[shot];
}
