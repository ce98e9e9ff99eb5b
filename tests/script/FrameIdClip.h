#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Clip.h"

// A YV12 test clip whose frames say which frame they are: the first four bytes of the
// bottom luma row hold the frame number; the rest is mid grey.
class FrameIdClip : public Clip {
 public:
  FrameIdClip(int frameCount, int width = 64, int height = 48) {
    info.width = width, info.height = height, info.frameCount = frameCount, info.colorType = 5;
  }
  const ClipInfo& Info() const override { return info; }
  bool GetFrame(int n, uint8_t* dst) override {
    std::memset(dst, 128, ClipFrameSize(info));
    uint32_t id = uint32_t(n);
    std::memcpy(dst + size_t(info.width) * size_t(info.height - 1), &id, 4);
    return true;
  }
  static int IdOf(const uint8_t* frame, const ClipInfo& info) {
    uint32_t id = 0;
    std::memcpy(&id, frame + size_t(info.width) * size_t(info.height - 1), 4);
    return int(id);
  }

 private:
  ClipInfo info;
};

// The source frame numbers a clip plays, in order.
inline std::vector<int> PlayedFrames(Clip& clip) {
  std::vector<uint8_t> frame(ClipFrameSize(clip.Info()));
  std::vector<int> ids;
  for (int n = 0; n < clip.Info().frameCount; ++n) {
    if (!clip.GetFrame(n, frame.data())) return {-1};
    ids.push_back(FrameIdClip::IdOf(frame.data(), clip.Info()));
  }
  return ids;
}

// first, first + 1, ..., last.
inline std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}
