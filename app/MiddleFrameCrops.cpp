#include "app/MiddleFrameCrops.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decision/Borders.h"

MiddleCropLayout::MiddleCropLayout(int w, int h) : frameWidth(w), frameHeight(h) {
  for (int c = 0; c < 4; ++c) corners[c] = LogoCorner(w, h, c);
  const LogoRegion& r = corners[0];
  cornerBytes = r.width > 0 && r.height > 0 ? size_t(r.width) * size_t(r.height) : 0;
}

void MiddleCropLayout::Cut(const uint8_t* luma, ptrdiff_t stride, uint8_t* record) const {
  const BorderInfo borders = MeasureFrameBorders(luma, frameWidth, frameHeight, stride);
  std::memcpy(record, &borders, sizeof borders);
  if (cornerBytes == 0) return;
  for (int c = 0; c < 4; ++c) {
    const LogoRegion& r = corners[c];
    uint8_t* out = record + sizeof(BorderInfo) + cornerBytes * size_t(c);
    for (int row = 0; row < r.height; ++row)
      std::memcpy(out + size_t(row) * size_t(r.width), luma + ptrdiff_t(r.y + row) * stride + r.x,
                  size_t(r.width));
  }
}

int MiddleCropLayout::CornerOf(int x, int y, int width, int height) const {
  for (int c = 0; c < 4; ++c) {
    const LogoRegion& r = corners[c];
    if (r.x == x && r.y == y && r.width == width && r.height == height && cornerBytes > 0) return c;
  }
  return -1;
}

BorderInfo MiddleCropLayout::Borders(const uint8_t* record) {
  BorderInfo borders;
  std::memcpy(&borders, record, sizeof borders);
  return borders;
}

MiddleCropStore::MiddleCropStore(size_t bytes, size_t memory) : recordBytes(bytes), memoryBytes(memory) {}

void MiddleCropStore::Put(int32_t frame, const uint8_t* record) {
  std::lock_guard<std::mutex> lock(mutex);
  if (where.count(frame)) return;
  if ((memory.size() + 1) * recordBytes <= memoryBytes) {
    memory.emplace_back(record, record + recordBytes);
    where[frame] = {true, memory.size() - 1};
    return;
  }
  if (fileFailed) return;
  if (file.Get() < 0) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-frames-XXXXXX";
    file = FileDescriptor(mkstemp(path.data()));
    if (file.Get() < 0) {
      fileFailed = true;
      return;
    }
    unlink(path.c_str());
  }
  // A short write (a full disk) leaves the record out; what was written before stays valid.
  const ssize_t n = pwrite(file.Get(), record, recordBytes, off_t(fileEnd));
  if (n != ssize_t(recordBytes)) {
    fileFailed = true;
    return;
  }
  where[frame] = {false, fileEnd};
  fileEnd += recordBytes;
  ++spilled;
}

bool MiddleCropStore::Get(int32_t frame, uint8_t* record) {
  Place place;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = where.find(frame);
    if (it == where.end()) return false;
    place = it->second;
    if (place.inMemory) {
      std::memcpy(record, memory[place.at].data(), recordBytes);
      return true;
    }
  }
  // The file only grows while workers store, and records are never rewritten: reading needs
  // no lock.
  return pread(file.Get(), record, recordBytes, off_t(place.at)) == ssize_t(recordBytes);
}

MiddleFrameFollower::MiddleFrameFollower(const MiddleCropLayout& l, int frames, int detectorWidth, int detectorHeight,
                                         int32_t count, MiddleCropStore& s)
    : layout(l),
      store(s),
      detector(detectorWidth, detectorHeight),
      frameCount(count),
      lastMeasured(count - 1),
      ringFrames(size_t(std::max(frames, 1))),
      ring(std::make_unique_for_overwrite<uint8_t[]>(ringFrames * l.RecordBytes())),
      framesIn(ringFrames, -1) {}

void MiddleFrameFollower::Restart(int32_t frame) {
  count = 0;
  head = 0;
  detector.history[0] = detector.history[1] = detector.history[2] = 0;
  detector.runningSum = 0;
  validFrom = frame + 1;
  // The first shot starts at frame 0, and the pass reads frame 1 first: no cut comes before
  // frame 3, so that shot's start is known there.
  known = frame == 1;
  start = 0;
}

void MiddleFrameFollower::DropBelow(int32_t frame) {
  while (count > 0 && framesIn[head] < frame) {
    head = (head + 1) % ringFrames;
    --count;
  }
}

void MiddleFrameFollower::Publish(int32_t middle) {
  for (size_t i = 0; i < count; ++i) {
    const size_t slot = (head + i) % ringFrames;
    if (framesIn[slot] == middle) {
      store.Put(middle, ring.get() + slot * layout.RecordBytes());
      return;
    }
  }
}

void MiddleFrameFollower::See(const PassFrame& f) {
  const int32_t m = f.frame;
  if (f.restart || m != expected) Restart(m);
  expected = m + 1;
  // The pass decides on frame m (m >= 3) from its difference and those of the three frames
  // before, counting the differences of frames below 3 as 0, as the pass's detector does.
  if (m >= 3 && m >= validFrom) {
    const bool exact = validFrom <= 3 || m - 3 >= validFrom;
    // The detector's sums saturate only for differences far beyond any frame size; there the
    // shot is not followed.
    const bool inRange = f.difference >= 0 && f.difference < (int64_t(1) << 28);
    const int32_t w = detector.Decide(f.difference);
    if (!exact || !inRange) {
      known = false;
      count = head = 0;
    } else if (w < 0) {
      if (known) Publish(start + (m - start) / 2);
      count = head = 0;
      known = true;
      start = m;
    }
  }
  if (!known) return;
  // The open shot goes on at least to m + 1, so its middle is at least this.
  DropBelow(start + (m + 1 - start) / 2);
  // A frame that could not be read is left to the second decode, which reads it as it always
  // has; so is a frame that finds the ring full.
  if (!f.readFailed && count < ringFrames) {
    const size_t slot = (head + count) % ringFrames;
    layout.Cut(f.luma, f.stride, ring.get() + slot * layout.RecordBytes());
    framesIn[slot] = m;
    ++count;
  }
  if (m == lastMeasured) Publish(start + (frameCount - start) / 2);
}
