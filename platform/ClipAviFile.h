#pragma once
#include <memory>

#include "platform/AviFileLayer.h"
#include "platform/Clip.h"

// A clip presented as a file with one raw video stream: stream type 'vids', handler and
// compression YV12 (12 bits) or YUY2 (16 bits), the clip's rate, size and frame count,
// every sample a key frame of exactly one frame's bytes. Reading sample n renders frame n.
class ClipAviFile : public AviFile {
 public:
  explicit ClipAviFile(ClipPtr clip);
  ~ClipAviFile() override;
  int StreamCount() override { return 1; }
  AviFileStream* Stream(int i) override;

 private:
  std::unique_ptr<AviFileStream> stream;
};
