#pragma once
#include <memory>
#include <string>

#include "videolib/tzFile.h"
#include "videolib/tzIVideoWriter.h"

// The error codes of tzYuvWriter, as GetErrorText tells them. The values are the library's
// and stay as they are.
namespace tzYuvWriterError {
enum Code : int {
  None = 0,
  Writer = 1,
  UnsupportedType = 2,
  BadFrameSize = 3,
  CreateFile = 4,
  WriteFrame = 5,
  BadPointer = 6,
  Count
};
}  // namespace tzYuvWriterError

// Writes a headerless file of equal-sized frames in one colour type (YUV, YUY2, UYVY, YV12,
// IYUV, Y, YV16 or YUV10), each frame appended as a plain frame buffer.
class tzYuvWriter : public tzIVideoWriter {
 public:
  tzYuvWriter() = default;
  ~tzYuvWriter() override { Close(); }

  // Creates the file. 0, 4 when it cannot be created, 2 for a colour type raw YUV files do
  // not hold (the file stays created and empty until Close), 3 for a negative or too large
  // size.
  int Open(const char* path, int width, int height, int colorType);

  int WriteVideoFrame(const tzVideoFrame& frame) override;
  int WriteFrame(const unsigned char* buffer) override;
  void GetDescription(char* text, int size) override;
  void GetErrorText(int code, char* text, int size) override;
  int Close() override;

 private:
  tzFilePtr file;
  int colorType = 5;
  std::unique_ptr<unsigned char[]> frameBuffer;  // padded frames are exported into it
  int frameSize = 0;
  std::unique_ptr<std::string> path;
  int width = 0;
  int height = 0;
  int rowSize = 0;
};
