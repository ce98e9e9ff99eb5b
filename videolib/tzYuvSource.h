#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "videolib/tzFile.h"
#include "videolib/tzIVideoSource.h"

// The error codes of tzYuvSource, as GetErrorText tells them. The values are the library's
// and stay as they are.
namespace tzYuvSourceError {
enum Code : int {
  None = 0,
  Reader = 1,
  OpenFile = 2,
  ReadFrame = 3,
  BadFrameNumber = 4,
  Count
};
}  // namespace tzYuvSourceError

// A headerless file of equal-sized frames in one colour type (YUV, YUY2, UYVY, YV12, IYUV,
// Y, YV16, YUV10 or 14). The caller gives the size and type; the frame count is the file
// size divided by the frame size (a trailing partial frame is ignored). Frames are numbered
// from 0; reading in order never seeks.
class tzYuvSource : public tzIVideoSource {
 public:
  tzYuvSource() = default;
  ~tzYuvSource() override { Close(); }

  // Note the order: colour type before the size. 0, or OpenFile when the file cannot be opened, the
  // colour type is not a raw YUV type or the size is negative or too large to handle.
  int Open(const char* path, int colorType, int width, int height);

  int ReadFrame(unsigned char* buffer, int frameIndex) override;
  int ReadNextFrame(unsigned char* buffer) override;
  int ReadVideoFrame(tzVideoFrame& frame, int frameIndex) override;
  int ReadNextVideoFrame(tzVideoFrame& frame) override;
  int Close() override;
  void GetDescription(char* text, int size) override;
  void GetFormatDescription(char* text, int size) override;
  void GetErrorText(int code, char* text, int size) override;
  bool IsBadFrameNumber(int frameIndex) override { return frameIndex < 0 || frameIndex >= frameCount; }
  bool IsEndOfStream() override { return current >= frameCount; }
  int GetWidth() override { return width; }
  int GetHeight() override { return height; }
  int GetColorType() override { return colorType; }
  int GetFrameCount() override { return frameCount; }

 private:
  int colorType = 0;
  tzFilePtr file;
  std::unique_ptr<std::string> path;
  std::unique_ptr<unsigned char[]> frameBuffer;  // the plain frame that padded frames import
  int frameSize = 0;
  int width = 0;
  int height = 0;
  int rowSize = 0;
  int frameCount = 0;
  int current = 0;  // index of the frame the file position points at
};
