#pragma once
#include "mediatypes/tzColorType.h"
#include "platform/AviFileLayer.h"
#include "videolib/tzIRawDataStream.h"

// One stream of a file opened through the AVI file layer. Every operation is a thin call of
// the layer's stream; the stream itself belongs to the layer's file, which outlives this object.
class tzAviFileRawStream : public tzIRawDataStream {
 public:
  tzAviFileRawStream(AviFileStream* stream, int index);
  ~tzAviFileRawStream() = default;
  tzAviFileRawStream(const tzAviFileRawStream&) = delete;
  tzAviFileRawStream& operator=(const tzAviFileRawStream&) = delete;

  bool IsVideo() override;
  bool IsAudio() override;
  bool ReadSample(int index, void* buffer, int bufferSize, int* bytesRead) override;
  bool GetInfo(tzStreamInfo* info) override;
  bool IsKeyFrame(int index) override;
  int GetLength() override;
  int GetStart() override;
  int GetEnd() override;
  int GetFormatSize() override;
  bool ReadFormat(void* buffer, int bufferSize) override;

 private:
  AviFileStream* stream;
  tzStreamInfo information;
  int index;
  StreamKind kind;
};
