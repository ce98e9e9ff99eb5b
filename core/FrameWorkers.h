#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Clip.h"
#include "videolib/tzIVideoSource.h"

// A set of clips of the same recording, one per worker thread, each with its own decoder, so
// that frame ranges can be decoded side by side. The clips must deliver the same frames as
// the analyzer's source for the same frame numbers.
class FrameWorkers {
 public:
  using ClipFactory = std::function<ClipPtr()>;

  // Opens `count` clips with `open`, side by side; `first` (when given) is taken as the first
  // of them. Ok() is false when any of them failed or describes another video than
  // `reference` (size, frame count), or when the frames are not YV12, whose luma plane comes
  // first in both layouts.
  FrameWorkers(int count, const ClipFactory& open, tzIVideoSource& reference, ClipPtr first = nullptr);
  FrameWorkers(const FrameWorkers&) = delete;
  FrameWorkers& operator=(const FrameWorkers&) = delete;

  bool Ok() const { return ok; }
  int Count() const { return int(sources.size()); }
  Clip& Source(int worker) { return *sources[size_t(worker)]; }

  // Runs work(worker) on one thread per source while the calling thread runs `meanwhile`;
  // returns when all have ended.
  void Run(const std::function<void(int worker)>& work, const std::function<void()>& meanwhile);

 private:
  std::vector<ClipPtr> sources;
  bool ok = false;
};

// Hands out work items 0, 1, 2, ... to the workers and lets one consumer wait for the items
// in order, whatever order they finish in. Each worker starts on its own contiguous share of
// the items and goes through it in order, so that it decodes on instead of seeking; a worker
// whose share is done takes over the upper half of the largest share left.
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
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint8_t> done;
  std::vector<Share> shares;
};
