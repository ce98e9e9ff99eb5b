#pragma once
#include <memory>
#include <string>
#include <vector>

#include "mediatypes/tzStreamInfo.h"
#include "videolib/tzCompressorSettings.h"
#include "videolib/tzIRawDataStream.h"
#include "videolib/tzIVideoWriter.h"

class AviWriter;
// The error codes of tzAviFileWriter, as GetErrorText tells them. The values are the
// library's and stay as they are.
namespace tzAviFileWriterError {
enum Code : int {
  None = 0,
  Compressor = 1,
  CreateFile = 2,
  CreateStream = 3,
  CompressFrame = 4,
  StreamFormat = 5,
  StartCompression = 6,
  OutOfMemory = 7,
  BadFrameNumber = 8,
  WriteStream = 9,
  NullPointer = 10,
  Count
};
}  // namespace tzAviFileWriterError

class VideoEncoder;

// Writes an AVI file with one video stream of 24-bit RGB frames (bottom-up rows padded to 4
// bytes), stored uncompressed or compressed, and optionally a second stream whose samples are
// copied, one per written frame, from a raw stream of another file (the audio of a source
// being re-encoded). Files larger than 1 GiB continue as OpenDML.
class tzAviFileWriter : public tzIVideoWriter {
 public:
  tzAviFileWriter();
  ~tzAviFileWriter() override;

  // chooseCompressor asks the user (tzCompressorSettings::Choose); otherwise uncompressed.
  int Open(const char* path, const tzBitmapInfoHeader* input, const tzStreamInfo* info, tzIRawDataStream* second,
           bool chooseCompressor);
  int Open(const char* path, const tzBitmapInfoHeader* input, const tzStreamInfo* info, tzIRawDataStream* second,
           const tzCompressorSettings& settings);

  int WriteVideoFrame(const tzVideoFrame& frame) override;
  int WriteFrame(const unsigned char* buffer) override;
  void GetDescription(char* text, int size) override;
  void GetErrorText(int code, char* text, int size) override;
  int Close() override;

  const tzCompressorSettings& GetSettings() const { return settings; }
  // Size of one RIFF part before the file goes on in an AVIX part (tests use small ones).
  void SetPartLimit(uint64_t bytes) { partLimit = bytes; }

 private:
  int OpenWith(const char* path, const tzBitmapInfoHeader* input, const tzStreamInfo* info, tzIRawDataStream* second,
               bool chooseCompressor, const tzCompressorSettings* given);

  std::unique_ptr<AviWriter> file;
  std::unique_ptr<VideoEncoder> compressor;
  int videoStream = -1;
  int secondStream = -1;
  tzStreamInfo videoInfo{};
  tzStreamInfo secondInfo{};
  tzCompressorSettings settings;
  tzBitmapInfoHeader inputFormat{};
  std::vector<uint8_t> outputFormat;
  tzIRawDataStream* secondSource = nullptr;
  bool compress = false;
  std::vector<unsigned char> frameBuffer;  // frame objects exported for writing
  std::vector<uint8_t> compressedFrame;
  std::vector<uint8_t> secondSample;
  std::string path;
  bool hasPath = false;
  int width = 0;
  int height = 0;
  int rowSize = 0;
  int current = 0;
  uint64_t partLimit;
};
