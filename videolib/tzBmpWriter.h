#pragma once
#include <memory>
#include <string>

#include "videolib/tzIVideoWriter.h"

// Stores one RGB24 picture as an uncompressed 24-bit BMP file; every WriteFrame writes the
// whole file anew.
class tzBmpWriter : public tzIVideoWriter {
 public:
  tzBmpWriter() = default;
  ~tzBmpWriter() override { Close(); }

  int Open(const char* path, int width, int height);

  int WriteVideoFrame(const tzVideoFrame& frame) override;
  int WriteFrame(const unsigned char* buffer) override;
  void GetDescription(char* text, int size) override;
  void GetErrorText(int code, char* text, int size) override;
  int Close() override;

  int GetRowSize() const { return rowSize; }

 private:
  std::unique_ptr<std::string> path;
  int width = 0;
  int height = 0;
  int rowSize = 0;
};
