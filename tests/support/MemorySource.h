#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "videolib/tzIVideoSource.h"

// An in-memory video source for tests: frames are drawn on demand by a callback, in YV12 or
// YUY2 (or any colour type whose plain layout the callback fills). It counts reads so tests
// can check access patterns.
class MemorySource : public tzIVideoSource {
 public:
  // Fills the luma plane (width*height, top row first) of frame `index`; chroma is set to 128.
  using LumaPainter = std::function<void(int index, uint8_t* luma, int width, int height)>;

  MemorySource(int width, int height, int frameCount, int colorType, LumaPainter painter);

  int ReadFrame(unsigned char* buffer, int frameIndex) override;
  int ReadNextFrame(unsigned char* buffer) override;
  int ReadVideoFrame(tzVideoFrame& frame, int frameIndex) override;
  int ReadNextVideoFrame(tzVideoFrame& frame) override;
  int Close() override { return 0; }
  void GetDescription(char* text, int size) override;
  void GetFormatDescription(char* text, int size) override;
  void GetErrorText(int code, char* text, int size) override;
  bool IsBadFrameNumber(int frameIndex) override { return frameIndex < 0 || frameIndex >= frameCount; }
  bool IsEndOfStream() override { return current >= frameCount; }
  int GetWidth() override { return width; }
  int GetHeight() override { return height; }
  int GetColorType() override { return colorType; }
  int GetRate() override { return 25; }
  int GetScale() override { return 1; }
  int GetFrameCount() override { return frameCount; }
  int GetPosition() override { return current; }

  // Bytes of one frame in the plain layout of the source's colour type.
  size_t FrameSize() const;

  std::vector<int> readLog;  // every frame index delivered, in order

 private:
  void Paint(int index, unsigned char* buffer);

  int width, height, frameCount, colorType;
  int current = 0;
  LumaPainter painter;
  std::vector<uint8_t> luma;
};
