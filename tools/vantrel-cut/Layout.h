#pragma once
// Where every frame of a recording's video stream lies among its packets: one demux-only pass
// over the file, matched against the frame index of the media source, so that frame n here is
// frame n of the detector.
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct VideoPacket {
  int64_t pos = -1;
  int64_t time = 0;     // presentation time on the index's timeline (stream time base)
  int32_t frame = -1;   // the frame the packet belongs to; -1: no frame (undecodable, dropped)
  bool key = false;
  bool startsFrame = false;  // the frame's first packet (a second field follows it)
};

struct VideoLayout {
  int stream = -1;
  AVRational timeBase{1, 90000};
  int rateNum = 25, rateDen = 1;
  std::vector<VideoPacket> packets;   // decode order
  std::vector<int64_t> frameTime;     // per frame, display order, increasing
  std::vector<int32_t> framePacket;   // per frame: decode index of its first packet
  std::vector<int32_t> keyFrames;     // frames that start with a key packet, increasing
  // Frames of the index that no packet starts (damaged data); each has the packet of the
  // frame before it in framePacket.
  int32_t framesWithoutPacket = 0;

  int32_t FrameCount() const { return int32_t(frameTime.size()); }
  // Start of frame n; FrameEnd(n) = start of frame n + 1 (the last frame lasts one frame period).
  int64_t FrameEnd(int32_t n) const;
  int64_t FramePeriod() const;
};

// Builds the layout of path's best video stream. False with a reason on failure.
bool BuildVideoLayout(const std::string& path, VideoLayout* layout, std::string* error);
