/*
 * Turns runs of decoded frames into packets that can stand between the stream's own copied
 * packets. Open has to succeed first: it picks the encoder, notes the frame rate, field order and
 * H.264 packing, and opens a decoding clip of the same file. Each Encode call then starts a new
 * encoder context, feeds it frame by frame through one shared picture buffer and collects the
 * packets as they come. The caller numbers its output slots by one packet per frame, so a
 * different count is treated as an error.
 */
#include "tools/vantrel-cut/SegmentEncoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "platform/AvError.h"
#include "platform/MediaSource.h"

// Keeps a pointer to the stream's codec parameters, so the input context that owns them must
// outlive the encoder.
bool SegmentEncoder::Open(const std::string& inputPath, const AVStream* video, std::string* error) {
  par = video->codecpar;
  const char* name = nullptr;
  if (par->codec_id == AV_CODEC_ID_MPEG2VIDEO) name = "mpeg2video";
  if (par->codec_id == AV_CODEC_ID_H264) name = "libx264";
  if (name) codec = avcodec_find_encoder_by_name(name);
  if (!codec) {
    *error = std::string("--exact cannot re-encode ") + avcodec_get_name(par->codec_id) +
             " video (frame-exact cuts need MPEG-2 or H.264, with the mpeg2video or libx264 encoder); "
             "cut at key frames instead (without --exact)";
    return false;
  }
  if (par->format != AV_PIX_FMT_YUV420P && par->format != AV_PIX_FMT_YUVJ420P) {
    const char* fmt = av_get_pix_fmt_name(AVPixelFormat(par->format));
    *error = std::string("--exact re-encodes 8-bit 4:2:0 video only, this stream is ") + (fmt ? fmt : "unknown") +
             "; cut at key frames instead (without --exact)";
    return false;
  }
  frameRate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
  // The rate only guides the encoder; the timestamps in the output come from the cut plan.
  if (frameRate.num <= 0 || frameRate.den <= 0) frameRate = AVRational{25, 1};
  interlaced = par->field_order != AV_FIELD_PROGRESSIVE && par->field_order != AV_FIELD_UNKNOWN;
  topFieldFirst = par->field_order == AV_FIELD_TT || par->field_order == AV_FIELD_TB;
  if (par->codec_id == AV_CODEC_ID_H264) packing = H264PackingOf(par->extradata, par->extradata_size);

  MediaSourceOptions options;
  clip = OpenMediaClip(inputPath, options, error);
  if (!clip) return false;
  const ClipInfo& info = clip->Info();
  // FillFrame splits the picture by the stream's size while the buffer is sized by the clip, so
  // the two must agree or planes would be read from the wrong places.
  if (info.width != par->width || info.height != par->height || info.colorType != 5) {
    *error = "the decoded pictures (" + std::to_string(info.width) + "x" + std::to_string(info.height) +
             ") differ from the stream's size; cut at key frames instead (without --exact)";
    return false;
  }
  picture.resize(ClipFrameSize(info));
  return true;
}

// Decodes frame n into the shared buffer and copies its planes into the encoder's frame.
bool SegmentEncoder::FillFrame(int32_t n, AVFrame* frame, std::string* error) {
  if (!clip->GetFrame(n, picture.data())) {
    *error = "cannot decode frame " + std::to_string(n);
    return false;
  }
  const int w = par->width, h = par->height;
  const uint8_t* y = picture.data();
  // The V plane comes before U in the buffer, the reverse of the encoder's order. At 720x576, V
  // starts at byte 414720 and U at 518400.
  const uint8_t* v = y + size_t(w) * size_t(h);
  const uint8_t* u = v + size_t(w / 2) * size_t(h / 2);
  // The encoder may still hold the buffer of the frame sent before; this gives the frame a new one
  // in that case, so queued pictures are not overwritten.
  if (av_frame_make_writable(frame) < 0) {
    *error = "out of memory";
    return false;
  }
  av_image_copy_plane(frame->data[0], frame->linesize[0], y, w, w, h);
  av_image_copy_plane(frame->data[1], frame->linesize[1], u, w / 2, w / 2, h / 2);
  av_image_copy_plane(frame->data[2], frame->linesize[2], v, w / 2, w / 2, h / 2);
  frame->interlaced_frame = interlaced;
  frame->top_field_first = topFieldFirst;
  return true;
}

bool SegmentEncoder::Encode(int32_t first, int32_t end, std::vector<AvPacketPtr>* packets, std::string* error) {
  packets->clear();
  AvCodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return *error = "out of memory", false;
  ctx->width = par->width;
  ctx->height = par->height;
  // Full-range input has the same plane layout, and its range is passed on through color_range
  // below.
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->sample_aspect_ratio = par->sample_aspect_ratio;
  ctx->framerate = frameRate;
  // One tick is one frame, which matches the pts counted from 0 in the loop.
  ctx->time_base = av_inv_q(frameRate);
  ctx->color_range = par->color_range;
  ctx->color_primaries = par->color_primaries;
  ctx->color_trc = par->color_trc;
  ctx->colorspace = par->color_space;
  ctx->chroma_sample_location = par->chroma_location;
  ctx->field_order = par->field_order;
  // One group of pictures without reordering: the frames come out in display order, and the
  // first is a key frame with headers of its own.
  ctx->max_b_frames = 0;
  // One more than the number of frames, so that no second key frame falls due: frames 100 to 112
  // (end excluded) give 13 for 12 frames.
  ctx->gop_size = end - first + 1;
  if (interlaced) ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  if (par->codec_id == AV_CODEC_ID_MPEG2VIDEO) {
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // Fixes the quantiser at 2, near the finest, instead of aiming at a bit rate.
    ctx->global_quality = FF_QP2LAMBDA * 2;
    ctx->bit_rate = par->bit_rate > 0 ? par->bit_rate : 8000000;
    ctx->rc_max_rate = 0;
  } else {
    av_opt_set(ctx->priv_data, "preset", "fast", 0);
    av_opt_set(ctx->priv_data, "crf", "16", 0);
    // Stops x264 from adding key frames of its own at scene changes.
    av_opt_set(ctx->priv_data, "x264-params", "scenecut=0", 0);
  }
  int rc = avcodec_open2(ctx.get(), codec, nullptr);
  if (rc < 0) {
    *error = std::string("cannot start the ") + codec->name + " encoder: " + AvErrorText(rc);
    return false;
  }
  AvFramePtr frame(av_frame_alloc());
  AvPacketPtr pkt(av_packet_alloc());
  if (!frame || !pkt) return *error = "out of memory", false;
  frame->format = ctx->pix_fmt;
  frame->width = ctx->width;
  frame->height = ctx->height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return *error = "out of memory", false;

  // Takes out the packets that are ready. EAGAIN means that the encoder wants more frames and EOF
  // that it is fully flushed; both end the loop normally.
  auto drain = [&]() -> bool {
    while ((rc = avcodec_receive_packet(ctx.get(), pkt.get())) >= 0) {
      AvPacketPtr out(av_packet_alloc());
      if (!out) return *error = "out of memory", false;
      // The encoder separates its units with start codes, while this stream puts a length before
      // each, so the bytes are repacked.
      if (par->codec_id == AV_CODEC_ID_H264 && packing.lengthPrefixed) {
        std::vector<uint8_t> bytes = H264FromAnnexB(packing, pkt->data, pkt->size);
        if (av_new_packet(out.get(), int(bytes.size())) < 0) return *error = "out of memory", false;
        std::copy(bytes.begin(), bytes.end(), out->data);
        // Only the flags need to be carried over, as the remuxer sets the timestamps itself.
        out->flags = pkt->flags;
      } else {
        av_packet_move_ref(out.get(), pkt.get());
      }
      av_packet_unref(pkt.get());
      packets->push_back(std::move(out));
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
      *error = std::string("the ") + codec->name + " encoder failed: " + AvErrorText(rc);
      return false;
    }
    return true;
  };
  for (int32_t n = first; n < end; ++n) {
    if (!FillFrame(n, frame.get(), error)) return false;
    frame->pts = n - first;
    // The frame object is reused, so the type forced on the first picture must be reset for the
    // following ones.
    frame->pict_type = n == first ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    rc = avcodec_send_frame(ctx.get(), frame.get());
    if (rc < 0) {
      *error = std::string("the ") + codec->name + " encoder failed: " + AvErrorText(rc);
      return false;
    }
    if (!drain()) return false;
  }
  // A null frame starts the flush, which brings out the pictures that the encoder was holding
  // back.
  avcodec_send_frame(ctx.get(), nullptr);
  if (!drain()) return false;
  if (packets->size() != size_t(end - first)) {
    *error = "the encoder returned " + std::to_string(packets->size()) + " pictures for " +
             std::to_string(end - first) + " frames";
    return false;
  }
  return true;
}
