#pragma once
#include <cstdint>
#include <functional>

struct RecordingAnalyzer;
class FrameWorkers;

// Called on a worker thread with the full luma plane of every frame 1, 101, 201, ... below
// the frame count, each once, in no particular order.
using SampleVisitor = std::function<void(int worker, int frame, const uint8_t* luma)>;

// Called on a worker thread with the full luma plane of every frame 1 .. frame count - 1,
// each once, in no particular order.
using FrameVisitor = SampleVisitor;

// The pass over all frames: cuts the recording into shots and lists black frames, with the
// frames decoded by the workers in ranges side by side (one worker: in order). The workers
// measure per frame what the cut decision needs (the block-histogram difference to the frame
// before, the black-frame test); the decision itself runs in frame order on the calling
// thread, as the workers deliver, so every list, shot and console line is the same for any
// number of workers. The visitors let later stages take what they need of the frames on the
// way.
void DetectShotsAndBlackFrames(RecordingAnalyzer& analyzer, FrameWorkers& workers, const SampleVisitor& onSample = {},
                               const FrameVisitor& onFrame = {});

// The same pass with one worker reading the analyzer's source, for callers without the
// pipeline.
void DetectShotsAndBlackFrames(RecordingAnalyzer& analyzer);
