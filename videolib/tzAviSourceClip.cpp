/*
 * Gives scripts an AVI file as a clip of YV12 or YUY2 frames. Open is registered during static
 * initialisation; it opens a tzAviSource and passes ownership to the clip. The constructor copies
 * the source's properties once, and GetFrame then decodes through that source.
 */
#include "videolib/tzAviSourceClip.h"

#include <algorithm>
#include <cstring>

#include "mediatypes/tzColorType.h"
#include "platform/Script.h"
#include "videolib/tzAviSource.h"

AviSourceClip::AviSourceClip(std::unique_ptr<tzAviSource> s) : source(std::move(s)) {
  info.width = source->GetWidth();
  info.height = source->GetHeight();
  info.colorType = source->GetColorType();
  info.frameCount = source->GetFrameCount();
  info.rateNum = source->GetRate();
  info.rateDen = source->GetScale() > 0 ? source->GetScale() : 1;
  const size_t w = size_t(info.width), h = size_t(info.height);
  // Must match the source's own row size; a YV12 row of width 6 takes 18 / 2 + 1 = 10 bytes.
  const size_t rowSize = info.colorType == tzColorType::YUY2 ? 2 * w : ((3 * w) / 2 + 1) & ~size_t(1);
  // The source writes rowSize * h bytes regardless of the clip's frame size, so scratch holds the
  // larger of the two. It stays empty when they agree, which GetFrame takes as leave to decode
  // straight into dst.
  if (rowSize * h != ClipFrameSize(info)) scratch.resize(std::max(rowSize * h, ClipFrameSize(info)));
}

AviSourceClip::~AviSourceClip() = default;

ClipPtr AviSourceClip::Open(const std::string& path, std::string* error) {
  auto source = std::make_unique<tzAviSource>();
  // Allowing YUV makes a decoder try YV12 and YUY2 before RGB24, which is refused below.
  int code = source->Open(path.c_str(), true, false);
  if (code != 0) {
    if (error) {
      std::string detail = source->GetOpenErrorDetail() ? source->GetOpenErrorDetail() : "";
      if (detail.empty()) {
        char text[512] = {};
        source->GetErrorText(code, text, 511);
        detail = text;
      }
      *error = detail;
    }
    return nullptr;
  }
  int type = source->GetColorType();
  if (type != tzColorType::YV12 && type != tzColorType::YUY2) {
    if (error) *error = "'" + path + "' is delivered as " + (tzColorType::Name(type) ? tzColorType::Name(type) : "?") +
                        ", scripts need YV12 or YUY2";
    return nullptr;
  }
  return ClipPtr(new AviSourceClip(std::move(source)));
}

bool AviSourceClip::GetFrame(int n, uint8_t* dst) {
  // std::clamp needs a non-empty range. With 100 frames, 250 reads frame 99 and -3 frame 0.
  if (info.frameCount <= 0) return false;
  n = std::clamp(n, 0, info.frameCount - 1);
  if (scratch.empty()) return source->ReadFrame(dst, n) == 0;
  if (source->ReadFrame(scratch.data(), n) != 0) return false;
  std::memcpy(dst, scratch.data(), ClipFrameSize(info));
  return true;
}

namespace {
// Every program that links this library reads AVI files in its scripts: the build links this
// file into each of them (videolib/CMakeLists.txt), and this installs the reader as the
// program starts.
[[maybe_unused]] const bool installed = (InstallAviClipOpener(&AviSourceClip::Open), true);
}  // namespace
