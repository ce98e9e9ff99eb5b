#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/Clip.h"

class tzAviSource;

// The first video stream of an AVI file through the library's own reader, in YV12 or YUY2:
// the clip of the script function AVISource.
class AviSourceClip : public Clip {
 public:
  // Null with *error when the file cannot be opened or does not decode to YV12 or YUY2.
  static ClipPtr Open(const std::string& path, std::string* error);
  ~AviSourceClip() override;
  const ClipInfo& Info() const override { return info; }
  bool GetFrame(int n, uint8_t* dst) override;

 private:
  explicit AviSourceClip(std::unique_ptr<tzAviSource> source);
  std::unique_ptr<tzAviSource> source;
  ClipInfo info;
  // The reader's rows may be wider than the plain layout (YV12 rows of a width that is not
  // a multiple of 4); such frames are read here and copied.
  std::vector<uint8_t> scratch;
};
