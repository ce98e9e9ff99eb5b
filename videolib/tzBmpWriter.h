#pragma once
#include <memory>
#include <string>

#include "videolib/tzIVideoWriter.h"

// The error codes of tzBmpWriter, as GetErrorText tells them. The values are the library's
// and stay as they are.
namespace tzBmpWriterError {
enum Code : int {
  None = 0,
  BadDimensions = 1,
  OpenFile = 2,
  WriteFile = 3,
  OutOfMemory = 4,
  Count
};
}  // namespace tzBmpWriterError

// Stores one RGB24 picture as an uncompressed 24-bit BMP file (54 bytes of headers, then the
// caller's rows unchanged: bottom row first, rows padded to 4 bytes). Every WriteFrame writes
// the whole file anew. Nothing is printed; failures are the codes of GetErrorText:
//   1 incorrect dimensions (also a frame of another size or colour type), 2 the file cannot
//   be created, 3 a write failed (the partial file stays), 4 out of memory.
class tzBmpWriter : public tzIVideoWriter {
 public:
  tzBmpWriter() = default;
  ~tzBmpWriter() override { Close(); }

  // Closes first, then keeps the path and size; no file is touched yet. Sizes must be
  // positive and small enough for the 32-bit size fields of the file.
  int Open(const char* path, int width, int height);

  int WriteVideoFrame(const tzVideoFrame& frame) override;
  int WriteFrame(const unsigned char* buffer) override;
  void GetDescription(char* text, int size) override;
  void GetErrorText(int code, char* text, int size) override;
  int Close() override;

  // Bytes per row in the file and in the caller's buffer: 3 * width rounded up to 4.
  int GetRowSize() const { return rowSize; }

 private:
  std::unique_ptr<std::string> path;
  int width = 0;
  int height = 0;
  int rowSize = 0;
};
