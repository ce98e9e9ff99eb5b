#pragma once
// Owning holders for FFmpeg's handles: every place that holds one uses these.
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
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
struct AvBsfFreer {
  void operator()(AVBSFContext* p) const { av_bsf_free(&p); }
};
struct SwsFreer {
  void operator()(SwsContext* p) const { sws_freeContext(p); }
};
using AvFormatPtr = std::unique_ptr<AVFormatContext, AvFormatCloser>;
using AvCodecPtr = std::unique_ptr<AVCodecContext, AvCodecFreer>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFreer>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using AvBsfPtr = std::unique_ptr<AVBSFContext, AvBsfFreer>;

// A muxer's context and the file it opened, if it opened one.
struct AvOutputCloser {
  void operator()(AVFormatContext* p) const {
    if (p->pb && !(p->oformat->flags & AVFMT_NOFILE)) avio_closep(&p->pb);
    avformat_free_context(p);
  }
};
using AvOutputPtr = std::unique_ptr<AVFormatContext, AvOutputCloser>;
