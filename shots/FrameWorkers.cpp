#include "shots/FrameWorkers.h"

#include <algorithm>
#include <thread>

#include "shots/FrameUtils.h"

FrameWorkers::FrameWorkers(int count, const SourceFactory& open, tzIVideoSource& reference) {
  sources.resize(size_t(std::max(count, 0)));
  // Opening evaluates the script and loads the frame index: worth doing side by side.
  std::vector<std::thread> threads;
  for (auto& source : sources) threads.emplace_back([&source, &open] { source = open(); });
  for (auto& t : threads) t.join();
  ok = !sources.empty();
  for (auto& source : sources) {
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
  if (meanwhile) meanwhile();
  for (auto& t : threads) t.join();
}

WorkBoard::WorkBoard(int itemCount) : done(size_t(std::max(itemCount, 0)), 0) {}

int WorkBoard::Take() {
  std::lock_guard<std::mutex> lock(mutex);
  return next < int(done.size()) ? next++ : int(done.size());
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
  if (index == lastIndex) return lumaInFrame ? frame.get() : luma.get();
  source.ReadFrame(frame.get(), index);
  lastIndex = index;
  return Luma();
}

const uint8_t* WorkerFrame::ReadNext() {
  source.ReadNextFrame(frame.get());
  ++lastIndex;
  return Luma();
}
