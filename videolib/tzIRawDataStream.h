#pragma once
#include "mediatypes/tzStreamInfo.h"

// One stream of a container as a parser delivers it. Sample indexes are absolute, in the
// stream's own numbering (the first sample is GetStart()). The stream objects belong to
// their parser, which destroys them; callers only borrow them.
class tzIRawDataStream {
 public:
  virtual bool IsVideo() = 0;
  virtual bool IsAudio() = 0;
  // Reads one sample: true and *bytesRead = its size on success; false when the index is
  // outside the stream, the buffer is too small or the read fails. A size query (null buffer,
  // size 0) sets *bytesRead to the sample's size without reading; its boolean result means
  // nothing. A sample may have size 0.
  virtual bool ReadSample(int index, void* buffer, int bufferSize, int* bytesRead) = 0;
  virtual bool GetInfo(tzStreamInfo* info) = 0;
  virtual bool IsKeyFrame(int index) = 0;
  virtual int GetLength() = 0;
  virtual int GetStart() = 0;
  virtual int GetEnd() = 0;  // start + length - 1
  // Size of the stream format record in bytes (0 if none), and a copy of it.
  virtual int GetFormatSize() = 0;
  virtual bool ReadFormat(void* buffer, int bufferSize) = 0;

 protected:
  // Owned and destroyed by the parser through the concrete type.
  ~tzIRawDataStream() = default;
};

// Whether the stream is of that kind; no stream is of kind Other here.
inline bool tzIsStreamOfKind(tzIRawDataStream& stream, StreamKind kind) {
  if (kind == StreamKind::Video) return stream.IsVideo();
  if (kind == StreamKind::Audio) return stream.IsAudio();
  return false;
}
