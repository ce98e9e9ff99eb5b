#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Clip.h"
#include "videolib/tzIVideoSource.h"

class FrameReader;

// The sources of the frame stages' worker threads, each with its own decoder, so that frame
// ranges can be decoded side by side: either clips of the same recording, one per worker,
// which must deliver the same frames as the analyzer's source for the same frame numbers, or
// the analyzer's source itself for a single worker (the sequential run).
class FrameWorkers {
 public:
  using ClipFactory = std::function<ClipPtr(int worker)>;

  // Opens `count` clips with open(worker), side by side; `first` (when given) is taken as
  // the first of them. Ok() is false when any of them failed or describes another video than
  // `reference` (size, frame count, colour type).
  FrameWorkers(int count, const ClipFactory& open, tzIVideoSource& reference, ClipPtr first = nullptr);
  // One worker reading `source` itself.
  explicit FrameWorkers(tzIVideoSource& source);
  ~FrameWorkers();
  FrameWorkers(const FrameWorkers&) = delete;
  FrameWorkers& operator=(const FrameWorkers&) = delete;

  bool Ok() const { return ok; }
  int Count() const { return own ? 1 : int(sources.size()); }
  // A worker's clip; only for workers on clips.
  Clip& Source(int worker) { return *sources[size_t(worker)]; }
  // The frames where the workers' decoding starts afresh (Clip::KeyFrames); none for the
  // worker on a video source.
  std::vector<int32_t> KeyFrames() const { return own || sources.empty() || !sources[0] ? std::vector<int32_t>{} : sources[0]->KeyFrames(); }
  // A reader of the worker's frames, for one stage of that worker.
  std::unique_ptr<FrameReader> Reader(int worker);

  // Runs work(worker) on one thread per source while the calling thread runs `meanwhile`;
  // returns when all have ended.
  void Run(const std::function<void(int worker)>& work, const std::function<void()>& meanwhile);

 private:
  std::vector<ClipPtr> sources;
  tzIVideoSource* own = nullptr;
  bool ok = false;
};

// Hands out work items 0, 1, 2, ... to the workers and lets one consumer wait for the items
// in order, whatever order they finish in. Each worker starts on its own contiguous share of
// the items and goes through it in order, so that it decodes on instead of seeking; a worker
// whose share is done takes over the upper half of the largest share left, from an item's
// start (items that begin at key frames are so reached without decoding waste), or its last
// item when its owner is busy with the one before.
class WorkBoard {
 public:
  WorkBoard(int itemCount, int workerCount);
  // The next item for `worker`, or a value >= the item count when none is left.
  int Take(int worker);
  void Done(int item);
  // Blocks until `item` is done.
  void WaitFor(int item);
  int ItemCount() const { return int(done.size()); }

 private:
  struct Share {
    int next;
    int end;
    bool working;  // its owner is on an item of its own, the one before `next`
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint8_t> done;
  std::vector<Share> shares;
};
