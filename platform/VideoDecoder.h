#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediatypes/tzStreamInfo.h"

// Stand-in for the platform's codec manager on the decoding side: a decoder is located for a
// stream's handler code and a pair of formats, begun, fed one sample at a time and ended.
//
// Frame numbering. A call for sample n delivers the picture that is shown n-th, whatever the
// codec's delay: codecs that reorder pictures (B-frames) need later samples first, which the
// decoder reads ahead through the SampleSource. The pictures that come out after a restart at
// a key frame k are matched, in output order, with the non-empty samples from k on. For
// codecs that may reorder, a restart begins one key frame earlier, so that pictures after k
// that refer back or are shown before k (open groups of pictures) decode exactly as they do
// in sequence; pictures of the earlier group are dropped by their sample numbers. An H.264
// IDR picture needs no earlier group.
// Reading in order never restarts. Frame n read by random access is frame n read in sequence.

// The samples of the stream being decoded, for read-ahead.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual int FirstSample() = 0;
  virtual int LastSample() = 0;
  virtual bool IsKeySample(int index) = 0;
  // Reads sample index into data (resized to the sample); false when it cannot be read.
  virtual bool ReadSample(int index, std::vector<uint8_t>& data) = 0;
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  // A decoder for streams with this handler code and input format (a tzBitmapInfoHeader
  // followed by codec data) that delivers pictures in the output format: compression "YV12"
  // with 12 bits, "YUY2" with 16 bits, or 0 with 24 bits (bottom-up BGR rows padded to 4
  // bytes). Null when no codec can do it.
  static std::unique_ptr<VideoDecoder> Locate(uint32_t handler, const void* inputFormat, int inputFormatSize,
                                              const tzBitmapInfoHeader& output);

  // Prepares decoding; 0 means ready. The source stays valid until End.
  virtual int Begin(SampleSource* samples) = 0;
  // Decodes sample `index` (its bytes given, key when it needs no earlier sample) into dst,
  // one picture in the output format. 0 means dst holds the picture.
  virtual int Decompress(int index, bool key, const void* data, int size, void* dst) = 0;
  // One line naming the codec.
  virtual std::string Description() = 0;
  virtual void End() = 0;
};
