#pragma once
#include "videolib/tzIVideoSource.h"

// Reads the first video stream of an AVI file, or of anything the AVI file layer opens
// (scripts), and delivers each frame uncompressed as RGB24, RGB32, YUY2 or YV12.
class tzAviSource : public tzIVideoSource {
 public:
  tzAviSource();
  ~tzAviSource() override;

  // Opens the file and prepares decoding; 0 on success, else an error code of the table.
  int Open(const char* path, bool allowYuv, bool useAviFile);

  int ReadFrame(unsigned char* buffer, int frameIndex) override;
  int ReadNextFrame(unsigned char* buffer) override;
  int ReadVideoFrame(tzVideoFrame& frame, int frameIndex) override;
  int ReadNextVideoFrame(tzVideoFrame& frame) override;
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
};
