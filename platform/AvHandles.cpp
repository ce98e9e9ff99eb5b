/*
 * Releases each FFmpeg handle with the library call that belongs to its type, as the deleters of
 * the unique_ptr aliases, which never call them with null.
 */
#include "platform/AvHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

void AvFormatCloser::operator()(AVFormatContext* p) const { avformat_close_input(&p); }
void AvCodecFreer::operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
void AvFrameFreer::operator()(AVFrame* p) const { av_frame_free(&p); }
void AvPacketFreer::operator()(AVPacket* p) const { av_packet_free(&p); }
void AvBsfFreer::operator()(AVBSFContext* p) const { av_bsf_free(&p); }
void SwsFreer::operator()(SwsContext* p) const { sws_freeContext(p); }

void AvOutputCloser::operator()(AVFormatContext* p) const {
  // avformat_free_context does not close the file, so it is closed first; muxers flagged
  // AVFMT_NOFILE do their own output and leave nothing to close here.
  if (p->pb && !(p->oformat->flags & AVFMT_NOFILE)) avio_closep(&p->pb);
  avformat_free_context(p);
}
