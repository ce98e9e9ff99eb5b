#pragma once
// Editing index files as someone crafting one would: header fields changed, frames added,
// and the checksum made right again.
#include <cstdint>
#include <cstring>
#include <string>

namespace media_index_file {

// The header's fields, 64-bit numbers after the 8-byte magic.
enum Field { kVersion = 0, kSize = 1, kTime = 2, kStream = 5, kWidth = 9, kHeight = 10, kPackets = 14, kFrames = 15 };
constexpr size_t kHeaderEnd = 8 + 17 * 8;
constexpr size_t kFrameBytes = 32;

inline int64_t Get(const std::string& index, Field f) {
  int64_t v;
  std::memcpy(&v, index.data() + 8 + 8 * size_t(f), 8);
  return v;
}
inline void Set(std::string& index, Field f, int64_t v) { std::memcpy(index.data() + 8 + 8 * size_t(f), &v, 8); }

// The checksum at the end computed anew over the edited bytes.
inline std::string Resealed(std::string index) {
  index.resize(index.size() - 8);
  uint64_t h = 1469598103934665603ull;
  for (char c : index) h = (h ^ uint8_t(c)) * 1099511628211ull;
  index.append(reinterpret_cast<const char*>(&h), 8);
  return index;
}

// `count` frames more after the last one (copies of it, each a tick later), with the frame
// and packet counts to match, resealed.
inline std::string WithFramesAdded(const std::string& index, int count) {
  const int64_t frames = Get(index, kFrames);
  const std::string last = index.substr(kHeaderEnd + size_t(frames - 1) * kFrameBytes, kFrameBytes);
  std::string added;
  for (int i = 1; i <= count; ++i) {
    std::string entry = last;
    int64_t time;
    std::memcpy(&time, entry.data() + 16, 8);
    time += i;
    std::memcpy(entry.data() + 16, &time, 8);
    added += entry;
  }
  std::string x = index;
  x.insert(kHeaderEnd + size_t(frames) * kFrameBytes, added);
  Set(x, kFrames, frames + count);
  Set(x, kPackets, Get(index, kPackets) + count);
  return Resealed(x);
}

}  // namespace media_index_file
