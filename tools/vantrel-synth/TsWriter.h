#pragma once
// Encodes the synthetic recording into MPEG-TS through libavcodec and libavformat, as a DVB
// broadcast carries it: MPEG-2 with MP2 audio for SD, H.264 with AAC audio for HD.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/AvHandles.h"
#include "tools/vantrel-synth/SynthOptions.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

using FramePtr = AvFramePtr;

class TsWriter {
 public:
  TsWriter();
  ~TsWriter();
  TsWriter(const TsWriter&) = delete;
  TsWriter& operator=(const TsWriter&) = delete;

  // Creates the file and writes the stream header. Messages name the file as shownName.
  [[nodiscard]] bool Open(const std::string& path, const std::string& shownName, VideoFormat format,
                          std::string* error);
  int Width() const;
  int Height() const;
  // Width over height of one pixel as the stream signals it.
  double PixelAspect() const;
  std::string Description() const;  // "720x576 mpeg2video / mp2"

  // A frame of the stream's size and pixel format to draw into.
  [[nodiscard]] FramePtr NewVideoFrame(std::string* error) const;
  // Encodes frame number index. The encoder may keep a reference to the frame's buffer:
  // call av_frame_make_writable before drawing into it again.
  [[nodiscard]] bool WriteVideo(AVFrame* frame, int64_t index, std::string* error);
  // Queues interleaved stereo samples (-1..1) and encodes every full audio frame.
  [[nodiscard]] bool WriteAudio(const float* samples, int count, std::string* error);
  // Encodes what is pending, drains the encoders and closes the file.
  [[nodiscard]] bool Finish(std::string* error);

 private:
  bool OpenVideo(VideoFormat format, std::string* error);
  bool OpenAudio(VideoFormat format, std::string* error);
  bool EncodeAudioFrame(int samples, std::string* error);
  bool Drain(AVCodecContext* codec, AVStream* stream, std::string* error);

  struct Contexts;
  std::unique_ptr<Contexts> c;
  std::vector<float> pendingAudio;  // interleaved stereo
  int64_t audioSamples = 0;
};
