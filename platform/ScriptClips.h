#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clip.h"

// The clips that the script functions build.

struct YuvColor {
  uint8_t y = 16, u = 128, v = 128;
};
// $RRGGBB to limited-range BT.601 YUV.
YuvColor RgbToYuv(uint32_t rgb);

// Frames of one colour.
class BlankClip : public Clip {
 public:
  BlankClip(const ClipInfo& info, YuvColor color) : info(info), color(color) {}
  const ClipInfo& Info() const override { return info; }
  bool GetFrame(int n, uint8_t* dst) override;

 private:
  ClipInfo info;
  YuvColor color;
};

// Frames first .. first + count - 1 of the child.
class TrimClip : public Clip {
 public:
  // A trim of a trim reads the inner child directly.
  static ClipPtr Make(const ClipPtr& child, int first, int count);
  const ClipInfo& Info() const override { return info; }
  bool GetFrame(int n, uint8_t* dst) override;
  const uint8_t* FrameInPlace(int n) override;
  std::vector<int32_t> KeyFrames() const override;
  PlaneView LumaInPlace(int n) override;
  ChromaView ChromaInPlace(int n) override;

 private:
  TrimClip(ClipPtr child, int first, int count);
  ClipPtr child;
  int first;
  ClipInfo info;
};

// Clips played one after the other; they share size and colour type, the rate is the first's.
class SpliceClip : public Clip {
 public:
  // Null with *error when the clips differ in size or colour type. Splices among the parts
  // are flattened and empty parts dropped, so reading a frame never recurses through a
  // long chain of joins.
  static ClipPtr Make(const ClipPtr& a, const ClipPtr& b, std::string* error);
  const ClipInfo& Info() const override { return info; }
  bool GetFrame(int n, uint8_t* dst) override;

 private:
  SpliceClip() = default;
  bool Append(const ClipPtr& clip);
  std::vector<ClipPtr> parts;
  std::vector<int> starts;  // first frame of each part
  ClipInfo info;
};

// "640x480 YV12".
std::string DescribeClipFormat(const ClipInfo& info);
