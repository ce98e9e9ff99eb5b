#pragma once
// Turns a decoded picture into a plain YV12 frame (Y, then V, then U, rows without padding).
#include <cstdint>

#include "platform/MediaAv.h"

class MediaPictureConverter {
 public:
  MediaPictureConverter(int width, int height) : width(width), height(height) {}
  // Luma of 8-bit 4:2:0, 4:2:2, 4:4:4, NV12/NV21 and grey pictures of the clip's size is copied
  // bit-exact and only chroma is resampled. Other layouts, and pictures of another size (the
  // broadcast switched resolution), go through libswscale with the picture's own range kept.
  bool Convert(const AVFrame* frame, uint8_t* dst);
  // Whether Convert copies the picture's luma plane as it is (so that a reader of luma alone
  // may read it in place); Convert cannot fail for such a picture.
  bool CopiesLuma(const AVFrame* frame) const;

 private:
  bool Scale(const AVFrame* frame, uint8_t* dst);
  int width;
  int height;
  ExactScaler scaler;
};

// Fills a YV12 frame with black (limited range).
void FillBlackYv12(int width, int height, uint8_t* dst);
