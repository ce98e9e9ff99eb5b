/*
 * Builds clips of one colour, cuts frame ranges out of a clip and joins clips end to end. Trims
 * and joins hold no pictures: each maps the requested frame number to one in a clip it shares
 * ownership of and passes the read on. Nested trims and nested joins are collapsed when built, so
 * that mapping stays one step deep per kind. Out-of-range frame numbers are clamped in both, and
 * empty clips deliver nothing.
 */
#include "platform/ScriptClips.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mediatypes/tzColorType.h"

// The weights scale 0..255 input to luma 16..235 and chroma 16..240. White sums to 16 + 219 = 235
// with both chroma at 128; pure blue gives y 41, u 240, v 110.
YuvColor RgbToYuv(uint32_t rgb) {
  double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  auto clamp = [](double x) { return uint8_t(std::clamp(std::lround(x), 0L, 255L)); };
  YuvColor c;
  c.y = clamp(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0);
  c.u = clamp(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
  c.v = clamp(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
  return c;
}

bool BlankClip::GetFrame(int, uint8_t* dst) {
  if (info.frameCount <= 0) return false;
  size_t w = size_t(info.width), h = size_t(info.height);
  if (info.colorType == tzColorType::YUY2) {
    for (size_t i = 0; i < w * h / 2; ++i) {
      uint8_t* p = dst + 4 * i;
      p[0] = color.y, p[1] = color.u, p[2] = color.y, p[3] = color.v;
    }
    return true;
  }
  // Every type other than YUY2 is written as planar 4:2:0 with V ahead of U, the YV12 plane order.
  size_t chroma = (w / 2) * (h / 2);
  std::memset(dst, color.y, w * h);
  std::memset(dst + w * h, color.v, chroma);
  std::memset(dst + w * h + chroma, color.u, chroma);
  return true;
}

// Offsets add up: first 5 of a trim starting at 100 reads the inner child from 105. The inner
// count is not consulted, so the caller must keep the range inside it.
ClipPtr TrimClip::Make(const ClipPtr& child, int first, int count) {
  if (auto* inner = dynamic_cast<TrimClip*>(child.get()))
    return ClipPtr(new TrimClip(inner->child, inner->first + first, count));
  return ClipPtr(new TrimClip(child, first, count));
}

// `info` reads the member `child`, which is declared earlier and so already set; `c` has been
// moved from by then.
TrimClip::TrimClip(ClipPtr c, int f, int count) : child(std::move(c)), first(f), info(child->Info()) {
  info.frameCount = count;
}

bool TrimClip::GetFrame(int n, uint8_t* dst) {
  // An empty range must leave here, since clamp needs its upper bound not below the lower.
  if (info.frameCount <= 0) return false;
  return child->GetFrame(first + std::clamp(n, 0, info.frameCount - 1), dst);
}

const uint8_t* TrimClip::FrameInPlace(int n) {
  if (info.frameCount <= 0) return nullptr;
  return child->FrameInPlace(first + std::clamp(n, 0, info.frameCount - 1));
}

// Keys are renumbered to the trim: with first 100 and 50 frames, key 120 becomes 20 and key 150 is
// dropped.
std::vector<int32_t> TrimClip::KeyFrames() const {
  std::vector<int32_t> keys;
  for (const int32_t k : child->KeyFrames())
    if (k >= first && int64_t(k) - first < info.frameCount) keys.push_back(k - first);
  return keys;
}

PlaneView TrimClip::LumaInPlace(int n) {
  if (info.frameCount <= 0) return {};
  return child->LumaInPlace(first + std::clamp(n, 0, info.frameCount - 1));
}

ChromaView TrimClip::ChromaInPlace(int n) {
  if (info.frameCount <= 0) return {};
  return child->ChromaInPlace(first + std::clamp(n, 0, info.frameCount - 1));
}

std::string DescribeClipFormat(const ClipInfo& info) {
  const char* type = tzColorType::Name(info.colorType);
  return std::to_string(info.width) + "x" + std::to_string(info.height) + " " + (type ? type : "?");
}

namespace {
constexpr int64_t kMaxFrames = 2147483647;
constexpr size_t kMaxParts = 1000000;
}  // namespace

ClipPtr SpliceClip::Make(const ClipPtr& a, const ClipPtr& b, std::string* error) {
  const ClipInfo &x = a->Info(), &y = b->Info();
  if (x.width != y.width || x.height != y.height || x.colorType != y.colorType) {
    if (error) *error = "clips differ in size or format (" + DescribeClipFormat(x) + " and " + DescribeClipFormat(y) + ")";
    return nullptr;
  }
  std::shared_ptr<SpliceClip> splice(new SpliceClip());
  splice->info = x;
  // Append counts the frames up from zero.
  splice->info.frameCount = 0;
  if (!splice->Append(a) || !splice->Append(b)) {
    if (error) *error = "the joined clip would have more than " + std::to_string(kMaxFrames) + " frames or " +
                        std::to_string(kMaxParts) + " pieces";
    return nullptr;
  }
  return splice;
}

bool SpliceClip::Append(const ClipPtr& clip) {
  if (auto* inner = dynamic_cast<SpliceClip*>(clip.get())) {
    for (const ClipPtr& part : inner->parts)
      if (!Append(part)) return false;
    return true;
  }
  int count = clip->Info().frameCount;
  if (count <= 0) return true;
  // Summed in 64 bits so the limit test itself cannot overflow; it precedes the pushes, keeping
  // `starts`, `parts` and the count in step.
  if (int64_t(info.frameCount) + count > kMaxFrames || parts.size() >= kMaxParts) return false;
  starts.push_back(info.frameCount);
  parts.push_back(clip);
  info.frameCount += count;
  return true;
}

bool SpliceClip::GetFrame(int n, uint8_t* dst) {
  if (parts.empty()) return false;
  n = std::clamp(n, 0, info.frameCount - 1);
  // The last start not above n marks the part. With starts 0 and 10, n = 12 gives part 1, frame 2.
  // The first start is 0, so the index cannot go below zero.
  size_t i = size_t(std::upper_bound(starts.begin(), starts.end(), n) - starts.begin()) - 1;
  return parts[i]->GetFrame(n - starts[i], dst);
}
