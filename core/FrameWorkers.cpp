#include "core/FrameWorkers.h"

#include "core/FrameReader.h"

#include <algorithm>
#include <thread>


FrameWorkers::FrameWorkers(int count, const ClipFactory& open, tzIVideoSource& reference, ClipPtr first) {
  sources.resize(size_t(std::max(count, 0)));
  if (!sources.empty() && first) sources[0] = std::move(first);
  // Opening evaluates the script and opens the recording: worth doing side by side.
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sources.size(); ++i)
    if (!sources[i]) threads.emplace_back([this, i, &open] { sources[i] = open(int(i)); });
  for (auto& t : threads) t.join();
  ok = !sources.empty();
  for (auto& source : sources) {
    if (!source) {
      ok = false;
      continue;
    }
    const ClipInfo& info = source->Info();
    if (info.width != reference.GetWidth() || info.height != reference.GetHeight() ||
        info.colorType != reference.GetColorType() || info.frameCount != reference.GetFrameCount())
      ok = false;
  }
}

FrameWorkers::FrameWorkers(tzIVideoSource& source) : own(&source), ok(true) {}

FrameWorkers::~FrameWorkers() = default;

std::unique_ptr<FrameReader> FrameWorkers::Reader(int worker) {
  if (own) return std::make_unique<FrameReader>(*own);
  return std::make_unique<FrameReader>(*sources[size_t(worker)]);
}

void FrameWorkers::Run(const std::function<void(int)>& work, const std::function<void()>& meanwhile) {
  std::vector<std::thread> threads;
  for (int i = 0; i < Count(); ++i) threads.emplace_back(work, i);
  if (meanwhile) meanwhile();
  for (auto& t : threads) t.join();
}

WorkBoard::WorkBoard(int itemCount, int workerCount) : done(size_t(std::max(itemCount, 0)), 0) {
  const int64_t items = int64_t(done.size());
  const int64_t count = std::max(workerCount, 1);
  for (int64_t w = 0; w < count; ++w) shares.push_back({int(items * w / count), int(items * (w + 1) / count), false});
}

int WorkBoard::Take(int worker) {
  std::lock_guard<std::mutex> lock(mutex);
  Share& own = shares[size_t(worker)];
  if (own.next < own.end) {
    own.working = true;
    return own.next++;
  }
  Share* largest = nullptr;
  for (Share& s : shares)
    if (!largest || s.end - s.next > largest->end - largest->next) largest = &s;
  const int left = largest ? largest->end - largest->next : 0;
  // The last item of a share whose owner is still on the item before it is taken whole:
  // else this worker would idle while the owner does both in turn. One whose owner has not
  // begun is left to it.
  if (left < 1 || (left == 1 && !largest->working)) {
    own.working = false;
    return int(done.size());
  }
  const int middle = largest->next + left / 2;
  own = {middle + 1, largest->end, true};
  largest->end = middle;
  return middle;
}

void WorkBoard::Done(int item) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    done[size_t(item)] = 1;
  }
  changed.notify_all();
}

void WorkBoard::WaitFor(int item) {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&] { return done[size_t(item)] != 0; });
}
