#include "app/MiddleFrameCrops.h"

#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decision/Borders.h"

bool CropBox::Holds(const CropBox& part) const {
  if (part.corner < 0) return true;
  return corner == part.corner && x <= part.x && y <= part.y && x + width >= part.x + part.width &&
         y + height >= part.y + part.height;
}

MiddleCropLayout::MiddleCropLayout(int w, int h) : frameWidth(w), frameHeight(h) {
  for (int c = 0; c < 4; ++c) corners[c] = LogoCorner(w, h, c);
  const LogoRegion& r = corners[0];
  const bool any = r.width > 0 && r.height > 0;
  cornerWidth = any ? r.width : 0;
  cornerHeight = any ? r.height : 0;
}

size_t MiddleCropLayout::RecordBytes(const CropBox& box) const {
  if (box.corner < 0) return kHeaderBytes;
  return kHeaderBytes + size_t(box.width) * size_t(box.height);
}

size_t MiddleCropLayout::Cut(const uint8_t* luma, ptrdiff_t stride, const CropBox& box, uint8_t* record) const {
  const BorderInfo borders = MeasureFrameBorders(luma, frameWidth, frameHeight, stride);
  std::memcpy(record, &borders, sizeof borders);
  std::memcpy(record + sizeof borders, &box, sizeof box);
  if (box.corner < 0) return kHeaderBytes;
  const LogoRegion& r = corners[box.corner];
  uint8_t* out = record + kHeaderBytes;
  for (int row = 0; row < box.height; ++row)
    std::memcpy(out + size_t(row) * size_t(box.width),
                luma + ptrdiff_t(r.y + box.y + row) * stride + (r.x + box.x), size_t(box.width));
  return RecordBytes(box);
}

BorderInfo MiddleCropLayout::Borders(const uint8_t* record) {
  BorderInfo borders;
  std::memcpy(&borders, record, sizeof borders);
  return borders;
}

CropBox MiddleCropLayout::BoxOf(const uint8_t* record) {
  CropBox box;
  std::memcpy(&box, record + sizeof(BorderInfo), sizeof box);
  return box;
}

void MiddleCropLayout::Region(const uint8_t* record, uint8_t* region) const {
  std::memset(region, 0, size_t(cornerWidth) * size_t(cornerHeight));
  const CropBox box = BoxOf(record);
  if (box.corner < 0) return;
  const uint8_t* in = record + kHeaderBytes;
  for (int row = 0; row < box.height; ++row)
    std::memcpy(region + size_t(box.y + row) * size_t(cornerWidth) + size_t(box.x), in + size_t(row) * size_t(box.width),
                size_t(box.width));
}

namespace {

// The smallest box x0..x1, y0..y1 holding every set pixel of a width x height mask; x1 < 0 when
// none is set.
void MaskBounds(const uint8_t* mask, int width, int height, int* x0, int* y0, int* x1, int* y1) {
  *x0 = width, *y0 = height, *x1 = -1, *y1 = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (mask[size_t(y) * size_t(width) + size_t(x)] != 0)
        *x0 = std::min(*x0, x), *x1 = std::max(*x1, x), *y0 = std::min(*y0, y), *y1 = std::max(*y1, y);
}

}  // namespace

CropBox MiddleCropLayout::NeededBy(const LogoMask& mask) const {
  CropBox need;
  for (int c = 0; c < 4 && cornerWidth > 0; ++c) {
    const LogoRegion& r = corners[c];
    if (r.x == mask.x && r.y == mask.y && r.width == mask.width && r.height == mask.height) need.corner = c;
  }
  if (need.corner < 0 || !mask.mask) return CropBox{};
  int x0, y0, x1, y1;
  MaskBounds(mask.mask.get(), cornerWidth, cornerHeight, &x0, &y0, &x1, &y1);
  if (x1 < 0) return need;  // no pixels: any part of the corner will do
  // An edge is measured from the 3 x 3 pixels around it.
  x0 = std::max(0, x0 - 1), y0 = std::max(0, y0 - 1);
  x1 = std::min(cornerWidth - 1, x1 + 1), y1 = std::min(cornerHeight - 1, y1 + 1);
  need.x = x0, need.y = y0, need.width = x1 - x0 + 1, need.height = y1 - y0 + 1;
  return need;
}

CropBox MiddleCropLayout::GuessFor(int corner, const uint8_t* logoMask) const {
  if (corner < 0 || corner > 3 || cornerWidth <= 0) return CropBox{};
  int x0, y0, x1, y1;
  MaskBounds(logoMask, cornerWidth, cornerHeight, &x0, &y0, &x1, &y1);
  if (x1 < 0) return CropBox{};
  // Pixels at the logo's rim pass the threshold in some samples and fail it in others: a
  // margin of a quarter of the logo's size (at least 8 pixels) holds what more samples add.
  const int margin = std::max(8, std::max(x1 - x0, y1 - y0) / 4) + 1;
  x0 = std::max(0, x0 - margin), y0 = std::max(0, y0 - margin);
  x1 = std::min(cornerWidth - 1, x1 + margin), y1 = std::min(cornerHeight - 1, y1 + margin);
  return CropBox{corner, x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void MiddleCropGuess::Offer(int n, const CropBox& b) {
  // Samples that show no logo may all lie in a break: that says nothing of where the logo is.
  if (b.corner < 0) return;
  std::lock_guard<std::mutex> lock(mutex);
  // The counts are shared, so a guess from more samples has seen all an older one saw. The
  // first two, when every edge of the corner still looks persistent, name the whole corner
  // (three times the bytes of the guess from a few more, so that a ring full of them keeps
  // only short shots): the newest guess replaces them.
  if (n < samples) return;
  box = b;
  samples = n;
}

CropBox MiddleCropGuess::Current() const {
  std::lock_guard<std::mutex> lock(mutex);
  return box;
}

MiddleCropStore::MiddleCropStore(size_t memory, size_t fileBytes) : memoryBytes(memory), fileLimit(fileBytes) {}

size_t SpillFileLimit(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return 0;
  if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC) return kMemoryBackedSpillBytes;
  const uint64_t free = uint64_t(fs.f_bavail) * uint64_t(fs.f_bsize);
  return size_t(std::min<uint64_t>(free / 4, SIZE_MAX));
}

void MiddleCropStore::Put(int32_t frame, const uint8_t* record, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = where.find(frame);
  const bool known = it != where.end();
  if (known) {
    // Workers on either side of a shot may both store a frame, the one that began its run
    // first at the start of the pass, before the logo was guessed or while the guess was
    // still rough: the record stored later replaces one whose box does not hold its own.
    const Place& place = it->second;
    CropBox held;
    if (place.inMemory) held = MiddleCropLayout::BoxOf(memory[place.at].data());
    else if (pread(file.Get(), &held, sizeof held, off_t(place.at + sizeof(BorderInfo))) != ssize_t(sizeof held)) return;
    if (held.Holds(MiddleCropLayout::BoxOf(record))) return;
    if (place.inMemory) {
      memoryUsed -= place.bytes;
      if (memoryUsed + bytes <= memoryBytes) {
        memory[place.at].assign(record, record + bytes);
        memoryUsed += bytes;
        it->second.bytes = bytes;
        return;
      }
      // Too large for memory now: the frame goes to the file below or, where that fails, is
      // left out (never kept as an empty record).
      std::vector<uint8_t>().swap(memory[place.at]);
      where.erase(it);
    }
  }
  if (!known && memoryUsed + bytes <= memoryBytes) {
    memory.emplace_back(record, record + bytes);
    memoryUsed += bytes;
    where[frame] = {true, memory.size() - 1, bytes};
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
    if (fileLimit == 0) fileLimit = SpillFileLimit(file.Get());
  }
  // Past the file's bound the record is left out, as on a full disk.
  if (fileEnd + bytes > fileLimit) return;
  // A short write (a full disk) leaves the record out; what was written before stays valid.
  // A larger record of a frame goes after the rest: what a reader found before stays as it
  // was.
  const ssize_t n = pwrite(file.Get(), record, bytes, off_t(fileEnd));
  if (n != ssize_t(bytes)) {
    fileFailed = true;
    return;
  }
  if (!known) ++spilled;
  where[frame] = {false, fileEnd, bytes};
  fileEnd += bytes;
}

bool MiddleCropStore::Get(int32_t frame, std::vector<uint8_t>& record) {
  Place place;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = where.find(frame);
    if (it == where.end()) return false;
    place = it->second;
    if (place.inMemory) {
      record = memory[place.at];
      return true;
    }
  }
  // The file only grows while workers store, and records are never rewritten: reading needs
  // no lock.
  record.resize(place.bytes);
  return pread(file.Get(), record.data(), place.bytes, off_t(place.at)) == ssize_t(place.bytes);
}

MiddleRingMemory::MiddleRingMemory(size_t bytes) : size(bytes) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  data = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

MiddleRingMemory::~MiddleRingMemory() {
  if (data) munmap(data, size);
}

void MiddleRingMemory::Release(size_t at, size_t bytes) {
  constexpr size_t kBatch = size_t(1) << 20;
  if (!data || bytes == 0) return;
  if (pendingTo > pendingFrom && at == pendingTo) {
    pendingTo = at + bytes;
  } else if (pendingTo > pendingFrom && at + bytes == pendingFrom) {
    pendingFrom = at;
  } else {
    Flush();
    pendingFrom = at;
    pendingTo = at + bytes;
  }
  if (pendingTo - pendingFrom >= kBatch) Flush();
}

void MiddleRingMemory::Claim(size_t at, size_t bytes) {
  if (pendingTo > pendingFrom && at < pendingTo && pendingFrom < at + bytes) Flush();
}

void MiddleRingMemory::Flush() {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t from = (pendingFrom + page - 1) / page * page, to = pendingTo / page * page;
  if (data && to > from) madvise(data + from, to - from, MADV_DONTNEED);
  pendingFrom = pendingTo = 0;
}

MiddleFrameFollower::MiddleFrameFollower(const MiddleCropLayout& l, size_t bytes, int detectorWidth, int detectorHeight,
                                         int32_t count, MiddleCropStore& s, const MiddleCropGuess& g)
    : layout(l),
      store(s),
      guess(g),
      detector(detectorWidth, detectorHeight),
      frameCount(count),
      lastMeasured(count - 1),
      ringBytes(std::max(bytes, MiddleCropLayout::kHeaderBytes)),
      ring(ringBytes),
      // Records hold at least their header; a shot's window needs no more entries than that.
      mostEntries(std::max<size_t>(1, std::min<size_t>(ringBytes / MiddleCropLayout::kHeaderBytes, size_t(1) << 16))),
      entries(std::min<size_t>(mostEntries, 64)) {
  if (!ring.data) ringBytes = 0;  // no ring: no record is kept
}

void MiddleFrameFollower::Clear() {
  for (size_t i = 0; i < count; ++i) {
    const Entry& e = entries[(head + i) % entries.size()];
    ring.Release(e.at, e.bytes);
  }
  count = head = 0;
}

void MiddleFrameFollower::GrowEntries() {
  // Oldest first from index 0, so that the entries after `count` are free.
  std::rotate(entries.begin(), entries.begin() + ptrdiff_t(head), entries.end());
  head = 0;
  entries.resize(std::min(mostEntries, entries.size() * 2));
}

bool MiddleFrameFollower::Place(size_t bytes, size_t* at) const {
  if (bytes > ringBytes || count >= entries.size()) return false;
  if (count == 0) {
    *at = 0;
    return true;
  }
  const Entry& oldest = entries[head];
  const Entry& newest = entries[(head + count - 1) % entries.size()];
  const size_t end = newest.at + newest.bytes;
  if (newest.at >= oldest.at) {
    // One stretch from the oldest to the newest: after it, else before the oldest.
    if (ringBytes - end >= bytes) *at = end;
    else if (oldest.at >= bytes) *at = 0;
    else return false;
    return true;
  }
  // Wrapped: the room lies between the newest and the oldest.
  if (oldest.at - end < bytes) return false;
  *at = end;
  return true;
}

bool MiddleFrameFollower::Shrink(const CropBox& box) {
  if (box.corner < 0 || count == 0) return false;
  if (shrunkTo.corner == box.corner && shrunkTo.Holds(box) && box.Holds(shrunkTo)) return false;
  shrunkTo = box;
  // Each record whose box holds more than `box` keeps only that part, in place: a row moves to
  // where the rows before it ended, never past where it came from.
  bool any = false;
  for (size_t i = 0; i < count; ++i) {
    Entry& e = entries[(head + i) % entries.size()];
    uint8_t* record = ring.data + e.at;
    const CropBox held = MiddleCropLayout::BoxOf(record);
    if (!held.Holds(box) || box.Holds(held)) continue;
    uint8_t* rows = record + MiddleCropLayout::kHeaderBytes;
    for (int r = 0; r < box.height; ++r)
      std::memmove(rows + size_t(r) * size_t(box.width),
                   rows + size_t(box.y - held.y + r) * size_t(held.width) + size_t(box.x - held.x), size_t(box.width));
    std::memcpy(record + sizeof(BorderInfo), &box, sizeof box);
    e.bytes = layout.RecordBytes(box);
    any = true;
  }
  if (!any) return false;
  // Then the records close up: those from the ring's start down to it, in order, and those
  // after the oldest (when the ring has wrapped) up to its end, the newest of them first.
  ring.Flush();  // the records move over bytes released before
  const size_t oldestAt = entries[head].at;
  size_t wrapped = count;  // the first record that lies before the oldest
  for (size_t i = 1; i < count && wrapped == count; ++i)
    if (entries[(head + i) % entries.size()].at < oldestAt) wrapped = i;
  size_t low = 0;
  for (size_t i = wrapped == count ? 0 : wrapped; i < count; ++i) {
    Entry& e = entries[(head + i) % entries.size()];
    std::memmove(ring.data + low, ring.data + e.at, e.bytes);
    e.at = low;
    low += e.bytes;
  }
  if (wrapped < count) {
    size_t high = ringBytes;
    for (size_t i = wrapped; i-- > 0;) {
      Entry& e = entries[(head + i) % entries.size()];
      high -= e.bytes;
      std::memmove(ring.data + high, ring.data + e.at, e.bytes);
      e.at = high;
    }
  }
  return true;
}

void MiddleFrameFollower::Restart(int32_t frame) {
  Clear();
  detector.history[0] = detector.history[1] = detector.history[2] = 0;
  detector.runningSum = 0;
  validFrom = frame + 1;
  // The first shot starts at frame 0, and the pass reads frame 1 first: no cut comes before
  // frame 3, so that shot's start is known there.
  known = frame == 1;
  prefix = !known;
  runStart = frame;
  start = 0;
}

void MiddleFrameFollower::DropBelow(int32_t frame) {
  while (count > 0 && entries[head].frame < frame) {
    ring.Release(entries[head].at, entries[head].bytes);
    head = (head + 1) % entries.size();
    --count;
  }
}

void MiddleFrameFollower::Publish(int32_t middle) { PublishRange(middle, middle); }

void MiddleFrameFollower::PublishRange(int32_t first, int32_t last) {
  for (size_t i = 0; i < count; ++i) {
    const Entry& e = entries[(head + i) % entries.size()];
    if (e.frame >= first && e.frame <= last) store.Put(e.frame, ring.data + e.at, e.bytes);
  }
}

void MiddleFrameFollower::Finish() {
  // The open shot goes on past this run's frames: another worker finds its end, and any
  // frame the ring still holds may be its middle.
  if (known || prefix) PublishRange(INT32_MIN, INT32_MAX);
  Clear();
  known = prefix = false;
}

void MiddleFrameFollower::See(const PassFrame& f) {
  const int32_t m = f.frame;
  if (f.restart || m != expected) {
    Finish();
    Restart(m);
  }
  expected = m + 1;
  // The pass decides on frame m (m >= 3) from its difference and those of the three frames
  // before, counting the differences of frames below 3 as 0, as the pass's detector does.
  if (m >= 3 && m >= validFrom) {
    const bool exact = validFrom <= 3 || m - 3 >= validFrom;
    // The detector's sums saturate only for differences far beyond any frame size; there the
    // shot is not followed.
    const bool inRange = f.difference >= 0 && f.difference < (int64_t(1) << 28);
    const int32_t w = detector.Decide(f.difference);
    if (!inRange) {
      known = prefix = false;
      Clear();
    } else if (exact && w < 0) {
      if (known) Publish(start + (m - start) / 2);
      // A shot that began at or before the run's first frame has its middle at most here.
      // Its start may also lie on one of the run's first three frames after the first, whose
      // cuts neither this worker nor the one before it decides exactly.
      else if (prefix) PublishRange(runStart, runStart + 3 + (m - runStart - 3) / 2);
      Clear();
      known = true;
      prefix = false;
      start = m;
    }
    // Before the first exact decision of a run (its first three frames) the frames go on as
    // the prefix of a shot that began before it.
  }
  if (!known && !prefix) return;
  // The open shot goes on at least to m + 1, so its middle is at least this. (A prefix
  // cannot drop frames: its shot's start is not known.)
  if (known) DropBelow(start + (m + 1 - start) / 2);
  // A frame that could not be read is left to the second decode, which reads it as it always
  // has; so is a frame that finds the ring full.
  const CropBox box = guess.Current();
  size_t at = 0;
  if (!f.readFailed && count == entries.size() && entries.size() < mostEntries) GrowEntries();
  bool placed = !f.readFailed && Place(layout.RecordBytes(box), &at);
  if (!f.readFailed && !placed && Shrink(box)) placed = Place(layout.RecordBytes(box), &at);
  if (placed) {
    ring.Claim(at, layout.RecordBytes(box));
    const size_t bytes = layout.Cut(f.luma, f.stride, box, ring.data + at);
    entries[(head + count) % entries.size()] = Entry{m, at, bytes};
    ++count;
  }
  if (m == lastMeasured) {
    // The last shot ends with the recording.
    if (known) Publish(start + (frameCount - start) / 2);
    else PublishRange(runStart, runStart + (frameCount - runStart) / 2);
    Clear();
    known = prefix = false;
  }
}
