#pragma once
// Owning holders for FFmpeg's handles: every place that holds one uses these. The FFmpeg types
// are only declared here, so that any header may hold a handle without FFmpeg's headers.
#include <memory>

struct AVBSFContext;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// An opened input (avformat_open_input).
struct AvFormatCloser {
  void operator()(AVFormatContext* p) const;
};
struct AvCodecFreer {
  void operator()(AVCodecContext* p) const;
};
struct AvFrameFreer {
  void operator()(AVFrame* p) const;
};
struct AvPacketFreer {
  void operator()(AVPacket* p) const;
};
struct AvBsfFreer {
  void operator()(AVBSFContext* p) const;
};
struct SwsFreer {
  void operator()(SwsContext* p) const;
};
// A muxer's context and the file it opened, if it opened one.
struct AvOutputCloser {
  void operator()(AVFormatContext* p) const;
};

using AvFormatPtr = std::unique_ptr<AVFormatContext, AvFormatCloser>;
using AvCodecPtr = std::unique_ptr<AVCodecContext, AvCodecFreer>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFreer>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using AvBsfPtr = std::unique_ptr<AVBSFContext, AvBsfFreer>;
using AvOutputPtr = std::unique_ptr<AVFormatContext, AvOutputCloser>;
