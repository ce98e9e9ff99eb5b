#include "videolib/tzYuvWriter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "videolib/tzFrameObjectIO.h"
#include "videolib/tzText.h"
#include "videolib/tzVideoFrame.h"
#include "videolib/tzYuvFormat.h"

namespace {

constexpr const char* kErrors[] = {
    "No error occured!",
    "Error in YUV writer!",
    "Unsupported YUV type!",
    "Bad frame sizes!",
    "Failed to create file!",
    "Failed to write frame!",
    "Bad pointer occured!",
};
constexpr int kErrorCount = sizeof(kErrors) / sizeof(kErrors[0]);

}  // namespace

int tzYuvWriter::Open(const char* newPath, int newWidth, int newHeight, int newColorType) {
  Close();
  if (!newPath) return 4;
  file = tzOpenFile(newPath, "wb");
  if (!file) return 4;
  path = tzCopyPath(newPath);
  if (!path) return 1;
  colorType = newColorType;
  width = newWidth;
  height = newHeight;
  const tzYuvFormat* format = tzFindYuvFormat(newColorType);
  if (!format || !format->writable) return 2;
  const int64_t row = newWidth < 0 || newHeight < 0 ? -1 : format->rowSize(newWidth);
  if (row < 0 || row > INT_MAX || row * newHeight > INT_MAX) {
    width = height = 0;
    return 3;
  }
  rowSize = int(row);
  frameSize = int(row * newHeight);
  const size_t plain = std::max(size_t(frameSize), PlainFrameBytes(newColorType, newWidth, newHeight));
  frameBuffer.reset(new (std::nothrow) unsigned char[plain]());
  if (!frameBuffer) return 1;
  return 0;
}

int tzYuvWriter::WriteFrame(const unsigned char* buffer) {
  if (!buffer) return 6;
  if (!file) return 1;
  return std::fwrite(buffer, 1, size_t(frameSize), file.get()) == size_t(frameSize) ? 0 : 1;
}

int tzYuvWriter::WriteVideoFrame(const tzVideoFrame& frame) {
  if (frame.width != width || frame.height != height || frame.colorType != colorType) return 3;
  return WriteVideoFrameVia(*this, frame, frameBuffer.get());
}

void tzYuvWriter::GetDescription(char* text, int size) {
  if (!text || size <= 0) return;
  text[0] = '\0';
  if (path) tzFormatText(text, size, "file \"%s\" ", path->c_str());
  tzAppendText(text, size, "width %i height %i colorspace %.4s", width, height, tzYuvFormatName(colorType));
}

void tzYuvWriter::GetErrorText(int code, char* text, int size) {
  // Writers of raw YUV files share the readers' prefix.
  tzFormatErrorText(text, size, false, path ? path->c_str() : nullptr,
                    tzErrorMessage(kErrors, kErrorCount, code, "Unrecognized error!"));
}

int tzYuvWriter::Close() {
  file.reset();
  path.reset();
  frameBuffer.reset();
  frameSize = rowSize = height = width = 0;
  return 0;
}
