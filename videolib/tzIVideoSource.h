#pragma once
#include "mediatypes/tzColorType.h"

class tzVideoFrame;
class tzIRawDataStream;

// A reader of uncompressed frames. A source is created closed, opened by its own class's
// Open, read through these operations and closed by Close or destruction.
//
// Every read returns an error code: 0 for success, otherwise an entry of the implementing
// class's own table, whose text GetErrorText gives. Nothing is thrown. A failed read leaves
// the source usable. Text results are cut at the caller's buffer; a null buffer or a size of
// 0 or less writes nothing.
class tzIVideoSource {
 public:
  // Random access: make frameIndex the current position and read it as ReadNextFrame does.
  // The buffer holds at least one frame in the source's colour type. A bad index fails
  // without touching the buffer or the position.
  virtual int ReadFrame(unsigned char* buffer, int frameIndex) = 0;
  // Reads the frame at the current position and advances by one. At the end of the stream it
  // returns 0 and leaves the buffer untouched.
  virtual int ReadNextFrame(unsigned char* buffer) = 0;
  // As ReadFrame / ReadNextFrame, into a frame object (the shared helpers of
  // tzFrameObjectIO.h do this the same way for every source).
  virtual int ReadVideoFrame(tzVideoFrame& frame, int frameIndex) = 0;
  virtual int ReadNextVideoFrame(tzVideoFrame& frame) = 0;
  // The file's first audio stream, or null.
  virtual tzIRawDataStream* GetAudioStream() { return nullptr; }
  // Releases everything; the object can be opened again. Always 0.
  virtual int Close() = 0;
  // One line describing the opened file (file name, colour type, decoder).
  virtual void GetDescription(char* text, int size) = 0;
  // The same without the file name.
  virtual void GetFormatDescription(char* text, int size) = 0;
  // The message for an error code of this object, prefixed with the file name.
  virtual void GetErrorText(int code, char* text, int size) = 0;
  // True when frameIndex is not a valid frame index.
  virtual bool IsBadFrameNumber(int frameIndex) = 0;
  // True when the current position is not a valid frame index.
  virtual bool IsEndOfStream() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  virtual int GetColorType() = 0;
  // Frame rate as rate / scale; 0 / 1 when unknown.
  virtual int GetRate() { return 0; }
  virtual int GetScale() { return 1; }
  virtual int GetFrameCount() { return 0; }
  // Index of the next frame to be read, counted from the first frame.
  virtual int GetPosition() { return 0; }
  // Implementations close themselves on destruction.
  virtual ~tzIVideoSource() = default;

 protected:
  tzIVideoSource() = default;
  tzIVideoSource(const tzIVideoSource&) = delete;
  tzIVideoSource& operator=(const tzIVideoSource&) = delete;
};
