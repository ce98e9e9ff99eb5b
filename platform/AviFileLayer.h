#pragma once
#include <memory>
#include <string>

#include "mediatypes/tzStreamInfo.h"

// Stand-in for the platform's AVI file layer: a file opened read-only through the handler
// registered for its type, with its streams. Handlers: AVI files are read through
// libavformat's AVI demuxer; ".avs" scripts are evaluated by the frame server and appear as
// one raw video stream; any other recording opens through the frame server's media source,
// as if named in DirectShowSource.
class AviFileStream {
 public:
  virtual ~AviFileStream() = default;
  // The stream information record; all zero when the handler could not deliver it.
  virtual const tzStreamInfo& Info() const = 0;
  // Reads sample n (absolute, first sample = Info().start) into buffer: 0 on success with
  // *bytesRead = the sample's size; non-zero when n is outside the stream, the buffer is too
  // small or the read fails. A null buffer with size 0 only reports the size in *bytesRead.
  virtual int Read(int n, void* buffer, int bufferSize, int* bytesRead) = 0;
  // The key frame at or before sample n, or -1 when there is none.
  virtual int FindKeyFrameBefore(int n) = 0;
  // The stream format record (a tzBitmapInfoHeader and what follows it, for video).
  virtual int FormatSize() = 0;
  virtual bool ReadFormat(void* buffer, int bufferSize) = 0;
};

class AviFile {
 public:
  virtual ~AviFile() = default;
  virtual int StreamCount() = 0;
  // Stream i, owned by the file; null when the file cannot deliver that stream.
  virtual AviFileStream* Stream(int i) = 0;
  // For a script: the frame server's error text when the script failed to evaluate
  // ("Trim: invalid length (a.avs, line 3, column 7)"); empty otherwise.
  virtual std::string ScriptError() const { return {}; }
};

// Opens path read-only. On failure returns null and, when error is given, sets it to one line
// that says why.
std::unique_ptr<AviFile> AviFileOpen(const char* path, std::string* error);

// The handlers behind AviFileOpen.
std::unique_ptr<AviFile> OpenAviContainerFile(const char* path, std::string* error);  // AVI via libavformat
std::unique_ptr<AviFile> OpenScriptFile(const char* path, std::string* error);        // .avs via the frame server
std::unique_ptr<AviFile> OpenMediaFile(const char* path, std::string* error);         // other recordings
