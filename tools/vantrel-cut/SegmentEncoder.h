#pragma once
// Re-encodes runs of frames of the recording's video stream with the stream's own codec, for
// the frames between a cut and the nearest key frame.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clip.h"
#include "platform/MediaAv.h"
#include "tools/vantrel-cut/H264Units.h"

class SegmentEncoder {
 public:
  // False with a reason when the stream's codec or picture format cannot be re-encoded.
  bool Open(const std::string& inputPath, const AVStream* video, std::string* error);
  // Frames [first, end) as packets in display order, one per frame, packed like the stream's
  // own packets. The first packet is a key frame carrying its own headers.
  bool Encode(int32_t first, int32_t end, std::vector<AvPacketPtr>* packets, std::string* error);

 private:
  bool FillFrame(int32_t n, AVFrame* frame, std::string* error);

  const AVCodec* codec = nullptr;
  const AVCodecParameters* par = nullptr;
  AVRational frameRate{25, 1};
  bool interlaced = false;
  bool topFieldFirst = true;
  H264Packing packing;
  ClipPtr clip;
  std::vector<uint8_t> picture;
};
