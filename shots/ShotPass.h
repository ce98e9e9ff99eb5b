#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct RecordingAnalyzer;
class FrameWorkers;

// The luma planes the visitors see lie where the decoder put them: rows `stride` bytes apart,
// valid only during the call.

// Called on a worker thread with the full luma plane of every frame 1, 101, 201, ... below
// the frame count, each once, in no particular order.
using SampleVisitor = std::function<void(int worker, int frame, const uint8_t* luma, ptrdiff_t stride)>;

// Called on a worker thread with the full luma plane of every frame 1 .. frame count - 1,
// each once, in no particular order.
using FrameVisitor = SampleVisitor;

// One frame of the pass as a worker measured it, for a stage that follows the cuts on the
// worker (see DetectShotsAndBlackFrames): `difference` is the block-histogram difference to
// the frame before, valid unless `restart` (the worker began a new run of frames there, and
// the frame only primes the histograms). `readFailed`: the frame could not be read and
// holds the frame before.
struct PassFrame {
  int worker;
  int32_t frame;
  const uint8_t* luma;
  ptrdiff_t stride;  // from one row of `luma` to the next
  int64_t difference;
  bool restart;
  bool readFailed;
};
// Called on a worker thread for every frame each worker reads, in the order it reads them.
using PassFrameVisitor = std::function<void(const PassFrame&)>;

// How a worker spent the pass, in seconds from the pass's start: the time in its items
// (decoding and measuring), when it found no item left, and the items it went through and
// took over from another worker's share.
struct PassWorkerTimes {
  double busy = 0;
  double ended = 0;
  int items = 0;
  int takeovers = 0;
};
struct PassTimes {
  double ended = 0;  // when the last worker ended and the cut decision had caught up
  std::vector<PassWorkerTimes> workers;
};

// The pass over all frames: cuts the recording into shots and lists black frames, with the
// frames decoded by the workers in ranges side by side (one worker: in order). The workers
// measure per frame what the cut decision needs (the block-histogram difference to the frame
// before, the black-frame test); the decision itself runs in frame order on the calling
// thread, as the workers deliver, so every list, shot and console line is the same for any
// number of workers. The visitors let later stages take what they need of the frames on the
// way; `times`, when given, receives how the workers spent the pass.
void DetectShotsAndBlackFrames(RecordingAnalyzer& analyzer, FrameWorkers& workers, const SampleVisitor& onSample = {},
                               const FrameVisitor& onFrame = {}, const PassFrameVisitor& onPassFrame = {},
                               PassTimes* times = nullptr);

// The first frames of the pass's work items, ascending, for frames 1 .. frameCount - 1: items
// begin at the source's key frames (ascending), each at the first key at least `length`
// frames after the start of the one before. Where keys lie more than a few times that apart,
// or are not known, items of `length` frames are cut between them instead.
std::vector<int32_t> ItemStarts(const std::vector<int32_t>& keyFrames, int32_t frameCount, int32_t length);

// The same pass with one worker reading the analyzer's source, for callers without the
// pipeline.
void DetectShotsAndBlackFrames(RecordingAnalyzer& analyzer);
