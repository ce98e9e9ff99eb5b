#pragma once
// Owning holders for the FFmpeg handles of the media source, and the demuxer/decoder setup
// shared by the indexer and the clip.
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

struct AvFormatCloser {
  void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct AvCodecFreer {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct AvFrameFreer {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct AvPacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
  void operator()(SwsContext* p) const { sws_freeContext(p); }
};
using AvFormatPtr = std::unique_ptr<AVFormatContext, AvFormatCloser>;
using AvCodecPtr = std::unique_ptr<AVCodecContext, AvCodecFreer>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFreer>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;

// An input opened for reading one video stream: the other streams are discarded so that the
// demuxer does not hand them out.
struct MediaInput {
  AvFormatPtr format;
  int stream = -1;
  AVStream* Stream() const { return format->streams[stream]; }
};

// Opens path and selects its best video stream (or the given one). On failure returns false
// with the reason (FFmpeg's text, or why the file is no recording) in *why.
bool OpenMediaInput(const std::string& path, int wantedStream, MediaInput* input, std::string* why);

// A decoder for the input's video stream with the given thread count (0: automatic).
AvCodecPtr OpenVideoDecoder(const MediaInput& input, int threads, std::string* why);

// Seeking by byte position is exact for formats without a usable sample index.
bool SeeksByBytes(const AVFormatContext* format);

struct MediaKeyEntry;

// Reads the packets of one video stream and places the demuxer on a key packet, exactly: the
// seek lands at or before the key (by byte position where the format has no sample index, by
// decode timestamp elsewhere) and the packets before the key are skipped.
class MediaPacketReader {
 public:
  bool Open(const std::string& path, int stream, std::string* why);
  // Next packet of the stream into packet; negative at the end of the file or on a read error.
  int Read(AVPacket* packet);
  // Places the reader on key; the key's packet is left in packet. False when it is not found.
  bool SeekToKey(const MediaKeyEntry& key, bool byBytes, AVPacket* packet);
  MediaInput input;

 private:
  bool Rewind(bool byBytes);
  bool FindKey(const MediaKeyEntry& key, bool byBytes, bool stopWhenPassed, AVPacket* packet);
};

// The identity part of a timestamp: its lowest 33 bits, which survive every unwrapping.
int64_t PtsIdOf(int64_t pts);
