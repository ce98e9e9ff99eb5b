/*
 * Spreads the reading of frames over threads that each have a source of their own. FrameWorkers
 * opens the sources and runs one thread per source, WorkBoard hands out item numbers and reports
 * finished items, and WorkerFrame holds the last frame read from one source. A worker calls Take
 * until it returns the item count and Done after each item, while another thread can block in
 * WaitFor.
 */
#include "shots/FrameWorkers.h"

#include <algorithm>
#include <thread>

#include "shots/FrameUtils.h"

FrameWorkers::FrameWorkers(int count, const SourceFactory& open, tzIVideoSource& reference) {
  sources.resize(size_t(std::max(count, 0)));
  // Opening evaluates the script and loads the frame index: worth doing side by side.
  std::vector<std::thread> threads;
  // The vector has its final size already, so each thread can fill its own element by reference;
  // `open` runs on several threads at once.
  for (auto& source : sources) threads.emplace_back([&source, &open] { source = open(); });
  for (auto& t : threads) t.join();
  ok = !sources.empty();
  for (auto& source : sources) {
    // A frame index has to mean the same picture format in every source, so one null or differing
    // source clears `ok`.
    if (!source || source->GetWidth() != reference.GetWidth() || source->GetHeight() != reference.GetHeight() ||
        source->GetColorType() != reference.GetColorType() || source->GetFrameCount() != reference.GetFrameCount())
      ok = false;
  }
}

FrameWorkers::~FrameWorkers() {
  for (auto& source : sources)
    if (source) source->Close();
}

void FrameWorkers::Run(const std::function<void(int)>& work, const std::function<void()>& meanwhile) {
  std::vector<std::thread> threads;
  for (int i = 0; i < Count(); ++i) threads.emplace_back(work, i);
  // Runs on the calling thread beside the workers; with no workers it is all that runs.
  if (meanwhile) meanwhile();
  for (auto& t : threads) t.join();
}

WorkBoard::WorkBoard(int itemCount, int workerCount) : done(size_t(std::max(itemCount, 0)), 0) {
  const int64_t items = int64_t(done.size());
  const int64_t count = std::max(workerCount, 1);
  // Ten items for four workers give 0..2, 2..5, 5..7 and 7..10, ends excluded.
  for (int64_t w = 0; w < count; ++w) shares.push_back({int(items * w / count), int(items * (w + 1) / count)});
}

int WorkBoard::Take(int worker) {
  std::lock_guard<std::mutex> lock(mutex);
  Share& own = shares[size_t(worker)];
  if (own.next < own.end) return own.next++;
  Share* largest = nullptr;
  for (Share& s : shares)
    if (!largest || s.end - s.next > largest->end - largest->next) largest = &s;
  // A share of one item is left to its owner, which is already on its way there.
  if (!largest || largest->end - largest->next < 2) return int(done.size());
  // Takes over the upper half: from a share 4..10 the caller gets 7 now and keeps 8..10, and the
  // owner is left with 4..7.
  const int middle = largest->next + (largest->end - largest->next) / 2;
  own = {middle + 1, largest->end};
  largest->end = middle;
  return middle;
}

void WorkBoard::Done(int item) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex, so a waiter cannot miss the change between its test and its sleep.
    done[size_t(item)] = 1;
  }
  changed.notify_all();
}

void WorkBoard::WaitFor(int item) {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&] { return done[size_t(item)] != 0; });
}

WorkerFrame::WorkerFrame(tzIVideoSource& s)
    : source(s),
      width(std::max(s.GetWidth(), 0)),
      height(std::max(s.GetHeight(), 0)),
      colorType(s.GetColorType()),
      lumaInFrame(FrameStartsWithLuma(colorType)) {
  const size_t pixels = size_t(width) * size_t(height);
  frame = std::make_unique<uint8_t[]>(FrameBufferBytes(colorType, width, height));
  if (!lumaInFrame) luma = std::make_unique<uint8_t[]>(pixels > 0 ? pixels : 1);
}

const uint8_t* WorkerFrame::Luma() {
  if (lumaInFrame) return frame.get();
  ExtractLumaOfType(colorType, luma.get(), frame.get(), width, height);
  return luma.get();
}

const uint8_t* WorkerFrame::Read(int index) {
  // The same index again is answered from the buffers, without a read or another extraction.
  if (index == lastIndex) return lumaInFrame ? frame.get() : luma.get();
  source.ReadFrame(frame.get(), index);
  lastIndex = index;
  return Luma();
}

const uint8_t* WorkerFrame::ReadNext() {
  source.ReadNextFrame(frame.get());
  // Counts on the source standing just after lastIndex; a later Read of this index then needs no
  // seek.
  ++lastIndex;
  return Luma();
}
