#pragma once
#include <memory>
#include <string>

#include "mediatypes/tzStreamInfo.h"
#include "videolib/tzIVideoSource.h"

// The error codes of tzBmpSource, as GetErrorText tells them. The values are the library's
// and stay as they are.
namespace tzBmpSourceError {
enum Code : int {
  None = 0,
  Reader = 1,
  OpenFile = 2,
  OutOfMemory = 3,  // told as "Unrecognized error!"
  BadFile = 4,
  BadFrameNumber = 5,
  Count
};
}  // namespace tzBmpSourceError

// One uncompressed 24-bit BMP picture as a source of exactly one RGB24 frame (index 0). The
// picture is read completely at Open; frames are delivered bottom row first, rows padded to
// 4 bytes, also from files stored top row first (negative height).
class tzBmpSource : public tzIVideoSource {
 public:
  tzBmpSource() = default;
  ~tzBmpSource() override { Close(); }

  // 0, or OpenFile, OutOfMemory, or BadFile (not a 24-bit BMP with a 40-byte header, a short
  // file, or a size that the file cannot hold).
  int Open(const char* path);

  int ReadFrame(unsigned char* buffer, int frameIndex) override;
  // Delivers the picture once: a second call fails with Reader until ReadFrame(buffer, 0).
  int ReadNextFrame(unsigned char* buffer) override;
  int ReadVideoFrame(tzVideoFrame& frame, int frameIndex) override;
  int ReadNextVideoFrame(tzVideoFrame& frame) override;
  int Close() override;
  void GetDescription(char* text, int size) override;
  void GetFormatDescription(char* text, int size) override;
  void GetErrorText(int code, char* text, int size) override;
  bool IsBadFrameNumber(int frameIndex) override { return frameIndex != 0; }
  bool IsEndOfStream() override { return frameRead; }
  int GetWidth() override { return header.width; }
  int GetHeight() override { return header.height < 0 ? -header.height : header.height; }
  int GetColorType() override { return 0; }
  int GetFrameCount() override { return 1; }

 private:
  std::unique_ptr<std::string> path;
  tzBitmapInfoHeader header;  // as read; a negative height marks rows stored top row first
  std::unique_ptr<unsigned char[]> pixels;
  int pixelSize = 0;
  bool frameRead = false;
};
