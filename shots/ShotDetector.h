#pragma once
#include <cstdint>

// Fed one frame after another, answers how strongly the picture changed against the frames
// before it; a negative answer -e means a cut of strength e.
class ShotDetector {
 public:
  virtual ~ShotDetector() { active = false; }
  virtual bool Init() {
    active = true;
    firstFrame = true;
    return true;
  }
  virtual void Release() { active = false; }
  virtual int32_t ProcessPair(const uint8_t* a, int strideA, const uint8_t* b, int strideB) = 0;
  virtual int32_t ProcessRgb32(const uint8_t* frame, int stride) = 0;
  virtual int32_t Process(const uint8_t* plane, int stride) = 0;

  int32_t width = 0;
  int32_t height = 0;
  bool active = false;
  bool firstFrame = false;

 protected:
  ShotDetector(int32_t w, int32_t h) : width(w), height(h) {}
};
