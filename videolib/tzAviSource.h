#pragma once
#include <memory>
#include <string>
#include <vector>

#include "mediatypes/tzStreamInfo.h"
#include "videolib/tzIVideoSource.h"

class VideoDecoder;
class SampleSource;
class tzAviFileParser;
class tzAviOpenDMLParser;

// The error codes of tzAviSource's Open and frame reads, as GetErrorText tells them. The
// values are the library's and stay as they are.
namespace tzAviSourceError {
enum Code : int {
  None = 0,
  Decompressor = 1,
  OpenFile = 2,
  OpenStream = 3,
  NullPointer = 4,
  ReadFrame = 5,
  DecompressFrame = 6,
  StreamFormat = 7,
  StartDecompress = 8,
  OutOfMemory = 9,
  BadFrameNumber = 10,
  ReadStream = 11,
  BadFormat = 12,
  NoDecompressor = 13,
  StartDecompressing = 14,
  UnsupportedColorSpace = 15,
  Count
};
}  // namespace tzAviSourceError

// Reads the first video stream of an AVI file, or of anything the AVI file layer opens
// (scripts), and delivers each frame uncompressed as RGB24, RGB32, YUY2 or YV12. Compressed
// samples go through a decoder of the platform; uncompressed DIB, YUY2 and YV12 samples are
// copied as the file holds them. An empty sample (a null frame) repeats the picture before it.
class tzAviSource : public tzIVideoSource {
 public:
  tzAviSource();
  ~tzAviSource() override;

  // Opens the file and prepares decoding; 0 on success, else a tzAviSourceError code.
  // useAviFile reads through the AVI file layer, otherwise through the library's own RIFF
  // parser. Does not close an open source: callers close first.
  int Open(const char* path, bool allowYuv, bool useAviFile);

  int ReadFrame(unsigned char* buffer, int frameIndex) override;
  int ReadNextFrame(unsigned char* buffer) override;
  int ReadVideoFrame(tzVideoFrame& frame, int frameIndex) override;
  int ReadNextVideoFrame(tzVideoFrame& frame) override;
  tzIRawDataStream* GetAudioStream() override;
  int Close() override;
  void GetDescription(char* text, int size) override;
  void GetFormatDescription(char* text, int size) override;
  void GetErrorText(int code, char* text, int size) override;
  bool IsBadFrameNumber(int frameIndex) override;
  bool IsEndOfStream() override;
  int GetWidth() override;
  int GetHeight() override;
  int GetColorType() override;
  int GetRate() override;
  int GetScale() override;
  int GetFrameCount() override;
  int GetPosition() override;

  // Why the last Open failed, as the layer below reported it (a script error with its file,
  // line and column, a demuxer message); empty when it said nothing.
  const char* GetOpenErrorDetail() const;

  // Bytes of one delivered frame: height × row size.
  int GetFrameBytes() const { return height * rowSize; }

 private:
  bool GrowSampleBuffer(int size);
  int DecodeInto(int index, unsigned char* destination);
  int SampleSize(int index);
  void HoldIfNextIsEmpty(int index, const unsigned char* picture);
  int RepeatPicture(int index, unsigned char* buffer);
  void AppendFormat(char* text, int size);

  std::unique_ptr<VideoDecoder> decoder;
  bool useAviFile = false;
  std::unique_ptr<tzAviOpenDMLParser> ownParser;
  std::unique_ptr<tzAviFileParser> aviFileParser;
  tzIRawDataStream* videoStream = nullptr;
  std::unique_ptr<unsigned char[]> sampleBuffer;
  std::unique_ptr<unsigned char[]> scratchBuffer;
  int sampleCapacity = 0;
  int scratchSize = 0;
  std::vector<unsigned char> inputFormat;
  std::vector<unsigned char> outputFormat;  // 44 bytes: bitmap header and one palette entry
  int colorType = 0;
  tzStreamInfo info{};
  std::string path;
  bool hasPath = false;
  int width = 0;
  int height = 0;
  int rowSize = 0;
  int frameCount = 0;
  int first = 0;
  int last = -1;
  int current = 0;
  std::unique_ptr<SampleSource> samples;  // read-ahead access for the decoder
  std::unique_ptr<unsigned char[]> heldPicture;  // the picture that the null frames after it repeat
  int heldIndex = -1;
  int emptyUpTo = -1;      // the samples after heldIndex up to this one are known to be empty
  bool repeating = false;  // RepeatPicture is reading the picture to repeat
  int decoderNext = 0;  // the sample after the last one handed to the decoder
  std::string openErrorDetail;
};
