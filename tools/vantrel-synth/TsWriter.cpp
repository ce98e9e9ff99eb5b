/*
 * Turns drawn pictures and float stereo samples into one MPEG-TS file. Open must come first: it
 * sets up the muxer, both encoders and their streams, then writes the header that later packets
 * rely on. WriteVideo and WriteAudio hand data to their encoder, and Drain moves whatever packets
 * are ready into the muxer; Finish empties the encoders and closes the file. Video timestamps
 * count frames and audio timestamps count samples, both from zero, which keeps the streams in
 * step. Both paths share one packet and one muxer, so calls must not overlap.
 */
#include "tools/vantrel-synth/TsWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "platform/AvError.h"

namespace {

// Encoder threads are fixed rather than taken from the machine: slice and frame threading
// shape the stream, and the same seed must give the same bytes everywhere.
constexpr int kEncoderThreads = 8;

// Returns false so that a caller can set the message and leave in a single statement.
bool Fail(std::string* error, const std::string& what, int code) {
  *error = what + ": " + AvErrorText(code);
  return false;
}

}  // namespace

struct TsWriter::Contexts {
  AvOutputPtr format;
  AvCodecPtr video, audio;
  // Both streams are owned by the format context and are freed with it.
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AvPacketPtr packet;
  FramePtr audioFrame;
  bool headerWritten = false;
};

TsWriter::TsWriter() : c(std::make_unique<Contexts>()) {}
// Defaulted here because the unique_ptr can destroy Contexts only where the type is complete.
TsWriter::~TsWriter() = default;

// The size, pixel aspect and description are read from the encoder contexts, so they need a
// successful Open.
int TsWriter::Width() const { return c->video->width; }
int TsWriter::Height() const { return c->video->height; }
double TsWriter::PixelAspect() const { return av_q2d(c->video->sample_aspect_ratio); }

std::string TsWriter::Description() const {
  return std::to_string(Width()) + "x" + std::to_string(Height()) + " " + c->video->codec->name + " / " +
         c->audio->codec->name;
}

bool TsWriter::OpenVideo(VideoFormat format, std::string* error) {
  bool sd = format == VideoFormat::Sd;
  const AVCodec* codec = sd ? avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO) : avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    *error = sd ? "this FFmpeg has no MPEG-2 video encoder" : "this FFmpeg has no libx264 encoder";
    return false;
  }
  c->video.reset(avcodec_alloc_context3(codec));
  AVCodecContext* v = c->video.get();
  v->width = sd ? 720 : 1920;
  v->height = sd ? 576 : 1080;
  // One tick per frame, so a frame's number serves directly as its timestamp.
  v->time_base = {1, 25};
  v->framerate = {25, 1};
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  v->thread_count = kEncoderThreads;
  v->color_range = AVCOL_RANGE_MPEG;
  if (sd) {
    // 16:9 PAL with the VBV buffer of MPEG-2 main profile at main level.
    v->gop_size = 12;
    v->max_b_frames = 2;
    v->bit_rate = 5000000;
    v->rc_max_rate = 9000000;
    // In bits: 112 units of 16384, or 229376 bytes.
    v->rc_buffer_size = 1835008;
    // 720 * 64 / 45 = 1024, and 1024 by 576 is 16:9.
    v->sample_aspect_ratio = {64, 45};
    v->color_primaries = AVCOL_PRI_BT470BG;
    v->color_trc = AVCOL_TRC_GAMMA28;
    v->colorspace = AVCOL_SPC_BT470BG;
    v->thread_type = FF_THREAD_SLICE;
    v->me_range = 16;  // as a broadcast encoder in real time would search
  } else {
    // A key frame comes after 50 frames (two seconds) at the latest.
    v->gop_size = 50;
    v->keyint_min = 25;
    v->max_b_frames = 3;
    v->sample_aspect_ratio = {1, 1};
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    v->colorspace = AVCOL_SPC_BT709;
    // Preset and crf are private options of libx264, so they go through priv_data, and they must
    // be set before the encoder is opened.
    av_opt_set(v->priv_data, "preset", "superfast", 0);
    // Constant quality without a VBV limit: x264's VBV under frame threads depends on thread
    // timing, and the same seed must give the same bytes.
    av_opt_set(v->priv_data, "crf", "23", 0);
  }
  int rc = avcodec_open2(v, codec, nullptr);
  if (rc < 0) return Fail(error, std::string("cannot open the ") + codec->name + " encoder", rc);
  c->videoStream = avformat_new_stream(c->format.get(), nullptr);
  if (!c->videoStream) return Fail(error, "cannot add the video stream", AVERROR(ENOMEM));
  // Only a hint: writing the header may replace it, and MPEG-TS uses 90 kHz. Drain therefore
  // rescales to the stream's own time base.
  c->videoStream->time_base = v->time_base;
  c->videoStream->sample_aspect_ratio = v->sample_aspect_ratio;
  c->videoStream->avg_frame_rate = v->framerate;
  rc = avcodec_parameters_from_context(c->videoStream->codecpar, v);
  if (rc < 0) return Fail(error, "cannot describe the video stream", rc);
  return true;
}

bool TsWriter::OpenAudio(VideoFormat format, std::string* error) {
  bool sd = format == VideoFormat::Sd;
  const AVCodec* codec = avcodec_find_encoder(sd ? AV_CODEC_ID_MP2 : AV_CODEC_ID_AAC);
  if (!codec) {
    *error = sd ? "this FFmpeg has no MP2 encoder" : "this FFmpeg has no AAC encoder";
    return false;
  }
  c->audio.reset(avcodec_alloc_context3(codec));
  AVCodecContext* a = c->audio.get();
  // MP2 takes interleaved 16-bit samples, AAC takes one float plane per channel. EncodeAudioFrame
  // chooses its copy loop by this format.
  a->sample_fmt = sd ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
  a->sample_rate = 48000;
  a->bit_rate = sd ? 192000 : 160000;
  a->time_base = {1, 48000};
  av_channel_layout_default(&a->ch_layout, 2);
  int rc = avcodec_open2(a, codec, nullptr);
  if (rc < 0) return Fail(error, std::string("cannot open the ") + codec->name + " encoder", rc);
  c->audioStream = avformat_new_stream(c->format.get(), nullptr);
  if (!c->audioStream) return Fail(error, "cannot add the audio stream", AVERROR(ENOMEM));
  c->audioStream->time_base = a->time_base;
  rc = avcodec_parameters_from_context(c->audioStream->codecpar, a);
  if (rc < 0) return Fail(error, "cannot describe the audio stream", rc);

  c->audioFrame.reset(av_frame_alloc());
  AVFrame* f = c->audioFrame.get();
  f->format = a->sample_fmt;
  // The encoder fixes frame_size when it is opened (1152 for MP2), so the frame can be allocated
  // only after that. It is then reused for the whole recording.
  f->nb_samples = a->frame_size;
  f->sample_rate = a->sample_rate;
  av_channel_layout_copy(&f->ch_layout, &a->ch_layout);
  rc = av_frame_get_buffer(f, 0);
  if (rc < 0) return Fail(error, "cannot allocate an audio frame", rc);
  return true;
}

bool TsWriter::Open(const std::string& path, const std::string& shownName, VideoFormat format,
                    std::string* error) {
  AVFormatContext* raw = nullptr;
  int rc = avformat_alloc_output_context2(&raw, nullptr, "mpegts", path.c_str());
  if (rc < 0 || !raw) return Fail(error, "cannot set up the MPEG-TS muxer", rc);
  c->format.reset(raw);
  c->packet.reset(av_packet_alloc());
  // Both streams must exist before the header is written, as it describes them. The path is opened
  // only after that, so a missing encoder does not touch it.
  if (!OpenVideo(format, error) || !OpenAudio(format, error)) return false;
  av_dict_set(&c->format->metadata, "service_provider", "Vantrel", 0);
  av_dict_set(&c->format->metadata, "service_name", "Vantrel Synth", 0);
  rc = avio_open(&c->format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return Fail(error, "cannot create '" + shownName + "'", rc);
  rc = avformat_write_header(c->format.get(), nullptr);
  if (rc < 0) return Fail(error, "cannot write the MPEG-TS header", rc);
  c->headerWritten = true;
  return true;
}

FramePtr TsWriter::NewVideoFrame(std::string* error) const {
  FramePtr frame(av_frame_alloc());
  frame->format = c->video->pix_fmt;
  frame->width = c->video->width;
  frame->height = c->video->height;
  // The alignment is left to FFmpeg, so a row can be longer than the width; drawing must step by
  // linesize. The pixels start out undefined.
  int rc = av_frame_get_buffer(frame.get(), 0);
  if (rc < 0) {
    Fail(error, "cannot allocate a video frame", rc);
    return nullptr;
  }
  return frame;
}

bool TsWriter::Drain(AVCodecContext* codec, AVStream* stream, std::string* error) {
  AVPacket* pkt = c->packet.get();
  for (;;) {
    int rc = avcodec_receive_packet(codec, pkt);
    // EAGAIN means the encoder wants more input, EOF that it has been flushed. Both are normal
    // ends, and a call may well yield no packet, since B-frames delay the output.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return Fail(error, std::string("the ") + codec->codec->name + " encoder failed", rc);
    av_packet_rescale_ts(pkt, codec->time_base, stream->time_base);
    pkt->stream_index = stream->index;
    // The muxer takes over the packet's data and leaves the packet blank, so the next round can
    // reuse it. It may hold packets back to order the two streams by time.
    rc = av_interleaved_write_frame(c->format.get(), pkt);
    if (rc < 0) return Fail(error, "cannot write to the output file", rc);
  }
}

bool TsWriter::WriteVideo(AVFrame* frame, int64_t index, std::string* error) {
  frame->pts = index;
  int rc = avcodec_send_frame(c->video.get(), frame);
  if (rc < 0) return Fail(error, "cannot encode video frame " + std::to_string(index), rc);
  return Drain(c->video.get(), c->videoStream, error);
}

// Takes the given number of samples per channel from the front of the queue, at most one encoder
// frame, and fills the rest with silence. With 300 samples and a frame size of 1152, the S16 loop
// copies values 0 to 599 and zeroes 600 to 2303.
bool TsWriter::EncodeAudioFrame(int samples, std::string* error) {
  AVFrame* f = c->audioFrame.get();
  // The encoder may still hold the buffer of the previous call; this gives the frame a fresh one
  // in that case.
  int rc = av_frame_make_writable(f);
  if (rc < 0) return Fail(error, "cannot allocate an audio frame", rc);
  const int size = f->nb_samples;
  if (f->format == AV_SAMPLE_FMT_S16) {
    auto* out = reinterpret_cast<int16_t*>(f->data[0]);
    for (int i = 0; i < 2 * size; ++i)
      out[i] = i < 2 * samples ? static_cast<int16_t>(std::lround(pendingAudio[i] * 32767.0f)) : 0;
  } else {
    auto* left = reinterpret_cast<float*>(f->data[0]);
    auto* right = reinterpret_cast<float*>(f->data[1]);
    for (int i = 0; i < size; ++i) {
      left[i] = i < samples ? pendingAudio[2 * i] : 0.0f;
      right[i] = i < samples ? pendingAudio[2 * i + 1] : 0.0f;
    }
  }
  // The timestamp is the position of the frame's first sample: 0, 1152, 2304 and so on for MP2.
  f->pts = audioSamples;
  audioSamples += size;
  pendingAudio.erase(pendingAudio.begin(), pendingAudio.begin() + 2 * std::min(samples, size));
  rc = avcodec_send_frame(c->audio.get(), f);
  if (rc < 0) return Fail(error, "cannot encode audio", rc);
  return Drain(c->audio.get(), c->audioStream, error);
}

// count is per channel, so samples must hold 2 * count floats. What does not fill an encoder frame
// waits for the next call: with 1920 samples per call and MP2 frames of 1152, the first call
// encodes one frame and keeps 768, the second encodes two and keeps 384, the third encodes two and
// keeps none.
bool TsWriter::WriteAudio(const float* samples, int count, std::string* error) {
  pendingAudio.insert(pendingAudio.end(), samples, samples + 2 * count);
  const int size = c->audio->frame_size;
  while (static_cast<int>(pendingAudio.size()) >= 2 * size)
    if (!EncodeAudioFrame(size, error)) return false;
  return true;
}

bool TsWriter::Finish(std::string* error) {
  // The last audio frame is padded with silence to the encoder's frame size.
  if (!pendingAudio.empty() && !EncodeAudioFrame(static_cast<int>(pendingAudio.size() / 2), error)) return false;
  for (auto [codec, stream] : {std::pair{c->video.get(), c->videoStream}, std::pair{c->audio.get(), c->audioStream}}) {
    // A null frame switches the encoder to draining, so Drain now runs until EOF. No frame can be
    // sent afterwards, which is why the pending audio goes first.
    int rc = avcodec_send_frame(codec, nullptr);
    if (rc < 0) return Fail(error, "cannot flush the encoder", rc);
    if (!Drain(codec, stream, error)) return false;
  }
  // Also writes out the packets the muxer still holds for interleaving.
  int rc = av_write_trailer(c->format.get());
  if (rc < 0) return Fail(error, "cannot finish the MPEG-TS file", rc);
  // Closing flushes the last buffered bytes, so a write error may show up only here.
  rc = avio_closep(&c->format->pb);
  if (rc < 0) return Fail(error, "cannot close the output file", rc);
  return true;
}
