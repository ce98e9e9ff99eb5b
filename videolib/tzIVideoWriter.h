#pragma once

class tzVideoFrame;

// A writer of uncompressed frames, opened by its own class's Open. Every write returns an
// error code of the implementing class's table (0 for success); nothing is thrown.
class tzIVideoWriter {
 public:
  virtual int WriteVideoFrame(const tzVideoFrame& frame) = 0;
  // Writes one frame from a plain buffer in the writer's colour type and layout.
  virtual int WriteFrame(const unsigned char* buffer) = 0;
  virtual void GetDescription(char* text, int size) = 0;
  virtual void GetErrorText(int code, char* text, int size) = 0;
  // Finishes and releases the file. Always 0.
  virtual int Close() = 0;
  virtual ~tzIVideoWriter() = default;

 protected:
  tzIVideoWriter() = default;
  tzIVideoWriter(const tzIVideoWriter&) = delete;
  tzIVideoWriter& operator=(const tzIVideoWriter&) = delete;
};
