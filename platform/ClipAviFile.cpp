/*
 * Shows a clip as an AVI stream of raw frames. The constructor reads the clip's Info once and
 * derives the stream header, the bitmap format and the frame size from it; Read then has GetFrame
 * render each sample straight into the caller's buffer, and ClipAviFile hands out this one stream
 * as number 0.
 */
#include "platform/ClipAviFile.h"

#include <cstring>

#include "mediatypes/tzColorType.h"
#include "mediatypes/tzFourCC.h"

namespace {

class ClipAviStream : public AviFileStream {
 public:
  explicit ClipAviStream(ClipPtr c) : clip(std::move(c)) {
    // The parameter c has been moved from by now, so the member is used.
    const ClipInfo& ci = clip->Info();
    const bool yuy2 = ci.colorType == tzColorType::YUY2;
    frameSize = ClipFrameSize(ci);
    info.fccType = tzFourCC("vids");
    info.fccHandler = yuy2 ? tzFourCC("YUY2") : tzFourCC("YV12");
    info.rate = uint32_t(ci.rateNum);
    info.scale = uint32_t(ci.rateDen);
    info.start = 0;
    info.length = uint32_t(ci.frameCount > 0 ? ci.frameCount : 0);
    info.suggestedBufferSize = uint32_t(frameSize);
    info.quality = -1;
    info.frame.right = ci.width;
    info.frame.bottom = ci.height;
    format.width = ci.width;
    format.height = ci.height;
    format.planes = 1;
    format.bitCount = yuy2 ? 16 : 12;
    format.compression = info.fccHandler;
    format.sizeImage = uint32_t(frameSize);
  }

  const tzStreamInfo& Info() const override { return info; }

  int Read(int n, void* buffer, int bufferSize, int* bytesRead) override {
    if (n < 0 || uint32_t(n) >= info.length) return 1;
    // A null buffer with size 0 asks for the sample size alone; no frame is rendered.
    if (!buffer) {
      if (bytesRead) *bytesRead = int(frameSize);
      return bufferSize == 0 ? 0 : 1;
    }
    if (bufferSize < 0 || size_t(bufferSize) < frameSize) return 1;
    if (!clip->GetFrame(n, static_cast<uint8_t*>(buffer))) return 1;
    if (bytesRead) *bytesRead = int(frameSize);
    return 0;
  }

  // Each frame is its own key, so n itself comes back, held to the last frame: with 100 frames,
  // 250 gives 99. Negative numbers and empty clips give -1.
  int FindKeyFrameBefore(int n) override {
    if (info.length == 0 || n < 0) return -1;
    return uint32_t(n) >= info.length ? int(info.length) - 1 : n;
  }

  int FormatSize() override { return int(sizeof format); }

  bool ReadFormat(void* buffer, int bufferSize) override {
    if (!buffer || bufferSize < int(sizeof format)) return false;
    std::memcpy(buffer, &format, sizeof format);
    return true;
  }

 private:
  ClipPtr clip;
  size_t frameSize = 0;
  tzStreamInfo info;
  tzBitmapInfoHeader format;
};

}  // namespace

ClipAviFile::ClipAviFile(ClipPtr clip) : stream(std::make_unique<ClipAviStream>(std::move(clip))) {}
ClipAviFile::~ClipAviFile() = default;

AviFileStream* ClipAviFile::Stream(int i) { return i == 0 ? stream.get() : nullptr; }
