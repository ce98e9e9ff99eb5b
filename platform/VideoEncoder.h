#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediatypes/tzStreamInfo.h"

// Stand-in for the compressing side of the platform's codec manager: compressors of type
// "vidc" found by their handler code, each taking bottom-up 24-bit BGR frames (rows padded to
// 4 bytes) and giving one compressed sample per frame, without delay.
//
// A compressor's state is its private configuration as text, "option=value" pairs separated
// by ';' (the codec's own option names, for example "preset=slow;crf=20"), stored by the
// caller as bytes and handed back unchanged.
struct CompressorInfo {
  uint32_t type = 0;     // "vidc"
  uint32_t handler = 0;  // "MJPG", "FFV1", "H264", ...
  std::string name;         // short name, at most 15 characters
  std::string description;  // one line
  uint32_t flags = 0;       // 0x20: needs no previous frame (fast temporal compression)
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;

  // The compressors this machine offers, in menu order.
  static std::vector<CompressorInfo> List();
  // Opens the compressor of this type and handler, or null.
  static std::unique_ptr<VideoEncoder> Open(uint32_t type, uint32_t handler);

  virtual CompressorInfo Info() const = 0;
  // The configuration state; SetState is false for text the codec does not accept.
  virtual std::vector<uint8_t> GetState() const = 0;
  virtual bool SetState(const std::vector<uint8_t>& state) = 0;
  // Starts compressing frames of the input format at rate/scale frames per second, with a
  // quality of 0..10000 (negative: the codec's default) and a data rate in kilobytes per
  // second (0: none). 0 means ready.
  virtual int Begin(const tzBitmapInfoHeader& input, int quality, int dataRate, uint32_t rate, uint32_t scale) = 0;
  // The output format (a bitmap header and codec data) for the input given to Begin.
  virtual std::vector<uint8_t> OutputFormat() const = 0;
  // An upper bound of one compressed frame.
  virtual int MaxFrameSize() const = 0;
  // Compresses one frame; the sample and whether it is a key frame. 0 means success.
  virtual int Compress(const uint8_t* frame, bool forceKey, std::vector<uint8_t>& sample, bool* key) = 0;
  virtual void End() = 0;
};
