#include "videolib/tzOpenDMLRawStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "mediatypes/tzFourCC.h"

namespace {
uint32_t U32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
constexpr size_t kGrowth = 1000;
constexpr uint64_t kMaxReserve = uint64_t(1) << 22;
}  // namespace

tzOpenDMLRawStream::tzOpenDMLRawStream(const char* path, const unsigned char (&h)[56], uint64_t size)
    : file(std::fopen(path, "rb")), fileSize(size) {
  std::memcpy(header, h, sizeof header);
  uint32_t type = U32(header);
  kind = type == tzFourCC("vids") ? StreamKind::Video : type == tzFourCC("auds") ? StreamKind::Audio : StreamKind::Other;
  Reserve(HeaderLength());
}

uint32_t tzOpenDMLRawStream::HeaderLength() const { return U32(header + 32); }

// The header's counts come from the file: a table never reserves more entries than the file
// has room for (a chunk header and an index entry each), nor more than a few million ahead;
// a longer table grows as its entries turn up.
bool tzOpenDMLRawStream::Reserve(uint64_t count) {
  count = std::min<uint64_t>({count, fileSize / 16 + 1, kMaxReserve});
  if (count <= entries.capacity()) return true;
  try {
    entries.reserve(size_t(count));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool tzOpenDMLRawStream::Append(const IndexEntry& e) {
  try {
    if (entries.size() == entries.capacity()) entries.reserve(entries.size() + std::max(kGrowth, entries.size() / 2));
    entries.push_back(e);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void tzOpenDMLRawStream::Finish(int streamIndex, uint64_t movi, bool absolute) {
  index = streamIndex;
  moviOffset = movi;
  absoluteOffsets = absolute;
}

bool tzOpenDMLRawStream::IsVideo() { return index >= 0 && kind == StreamKind::Video; }
bool tzOpenDMLRawStream::IsAudio() { return index >= 0 && kind == StreamKind::Audio; }

const IndexEntry* tzOpenDMLRawStream::Entry(int n) {
  int64_t i = int64_t(n) - int64_t(GetStart());
  if (i < 0 || i >= int64_t(entries.size())) return nullptr;
  return &entries[size_t(i)];
}

uint64_t tzOpenDMLRawStream::DataPosition(const IndexEntry& e) const {
  return e.offset + (absoluteOffsets ? 0 : moviOffset) + 8;
}

bool tzOpenDMLRawStream::ReadSample(int n, void* buffer, int bufferSize, int* bytesRead) {
  int ignored = 0;
  if (!bytesRead) bytesRead = &ignored;
  *bytesRead = 0;
  const IndexEntry* e = Entry(n);
  if (!e) return false;
  uint64_t at = DataPosition(*e);
  // An entry whose data lies beyond the end of the file is a sample that is not there: it
  // reports no bytes instead of a size nobody can read.
  if (at > fileSize || e->size > fileSize - at) return false;
  *bytesRead = int(e->size);
  if (bufferSize < int(e->size)) return false;
  if (e->size == 0) return true;
  if (!file || !buffer) return false;
  if (position != at) {
    if (fseeko(file.get(), off_t(at), SEEK_SET) != 0) return false;
    position = at;
  }
  size_t got = std::fread(buffer, 1, e->size, file.get());
  position += got;
  *bytesRead = int(got);
  return got == e->size;
}

bool tzOpenDMLRawStream::GetInfo(tzStreamInfo* info) {
  if (!info) return false;
  info->fccType = U32(header);
  info->fccHandler = U32(header + 4);
  info->flags = U32(header + 8);
  info->priority = U16(header + 12);
  info->language = U16(header + 14);
  info->initialFrames = U32(header + 16);
  info->scale = U32(header + 20);
  info->rate = U32(header + 24);
  info->start = U32(header + 28);
  info->length = U32(header + 32);
  info->suggestedBufferSize = U32(header + 36);
  info->quality = int32_t(U32(header + 40));
  info->sampleSize = U32(header + 44);
  info->frame.left = int16_t(U16(header + 48));
  info->frame.top = int16_t(U16(header + 50));
  info->frame.right = int16_t(U16(header + 52));
  info->frame.bottom = int16_t(U16(header + 54));
  return true;
}

bool tzOpenDMLRawStream::IsKeyFrame(int n) {
  const IndexEntry* e = Entry(n);
  return e && (e->flags & 0x10) != 0;
}

int tzOpenDMLRawStream::GetLength() { return int(entries.size()); }
int tzOpenDMLRawStream::GetStart() { return int(U32(header + 28)); }
int tzOpenDMLRawStream::GetEnd() {
  // A damaged header's start can put the end beyond the int range: it is clamped into it.
  return int(std::clamp<int64_t>(int64_t(GetStart()) + GetLength() - 1, INT32_MIN, INT32_MAX));
}
int tzOpenDMLRawStream::GetFormatSize() { return int(format.size()); }

bool tzOpenDMLRawStream::ReadFormat(void* buffer, int bufferSize) {
  if (format.empty() || !buffer || bufferSize < int(format.size())) return false;
  std::memcpy(buffer, format.data(), format.size());
  return true;
}
