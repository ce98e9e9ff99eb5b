#pragma once
#include <memory>
#include <string>

#include "videolib/tzCompressorSettings.h"
#include "videolib/tzIRawDataStream.h"
#include "videolib/tzIVideoSource.h"
#include "videolib/tzIVideoWriter.h"

class tzVideoFrame;

// One object through which a program reads or writes a video file without knowing the
// classes behind it: the source or writer class is picked from the file name (the last
// characters, without regard to case: "avi" through the library's own RIFF parser, "avs"
// through the AVI file layer, "bmp" as one picture; other names are written as AVI files),
// frame size, count and rate are kept, and failures become one error code with a message.
// One file can be open for reading and one for writing, but an open needs both sides closed.
class tzVideoFile {
 public:
  tzVideoFile() = default;
  ~tzVideoFile();
  tzVideoFile(const tzVideoFile&) = delete;
  tzVideoFile& operator=(const tzVideoFile&) = delete;

  bool OpenRead(const char* path, bool allowYuv);
  bool OpenReadYuv(const char* path, int width, int height, int colorType);
  // "bmp" names write one picture; any other name an uncompressed AVI file at 29.97 frames
  // per second.
  bool OpenWrite(const char* path, int width, int height);
  bool OpenWriteAvi(const char* path, int width, int height, int scale, int rate, bool chooseCompressor);
  bool OpenWriteAvi(const char* path, int width, int height, int scale, int rate, const tzCompressorSettings& settings);
  // The same with a stream (the audio of a source) copied, one sample per frame, into the file.
  bool OpenWriteAvi(const char* path, int width, int height, int scale, int rate, tzIRawDataStream* copy,
                    bool chooseCompressor);
  bool OpenWriteAvi(const char* path, int width, int height, int scale, int rate, tzIRawDataStream* copy,
                    const tzCompressorSettings& settings);
  bool OpenWriteYuv(const char* path, int width, int height, int colorType);
  // Names the video stream of AVI files written later (at most 64 characters; null clears).
  void SetStreamName(const char* text);

  bool ReadFrame(unsigned char* buffer, int frameIndex);
  bool ReadNextFrame(unsigned char* buffer);
  bool ReadVideoFrame(tzVideoFrame& frame, int frameIndex);
  bool ReadNextVideoFrame(tzVideoFrame& frame);
  tzIRawDataStream* GetAudioStream();
  bool WriteFrame(const unsigned char* buffer);
  bool WriteVideoFrame(const tzVideoFrame& frame);

  int GetColorType();
  int GetFrameCount() const { return frameCount; }
  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  int GetRate() const { return rate; }
  int GetScale() const { return scale; }
  int GetErrorCode() const { return errorCode; }
  bool GetDescription(char* text, int size);
  void GetErrorText(char* text, int size);

  void CloseRead();
  void CloseWrite();
  void Close();

 private:
  bool Fail(int code) {
    errorCode = code;
    return false;
  }
  bool OpenedSource(std::unique_ptr<tzIVideoSource> opened, int code);
  bool CreateAviWriter(const char* path, int w, int h, int s, int r, bool chooseCompressor,
                       const tzCompressorSettings* settings);
  bool ReadResult(int code);
  bool WriteResult(int code);

  bool writing = false;
  bool reading = false;
  int frameCount = 0;
  int width = 0;
  int height = 0;
  int rate = 0;
  int scale = 1;
  int errorCode = 0;
  int lastLibraryCode = 0;
  std::unique_ptr<tzIVideoSource> source;
  std::unique_ptr<tzIVideoWriter> writer;
  tzIRawDataStream* streamToCopy = nullptr;
  std::unique_ptr<std::string> streamName;
};
