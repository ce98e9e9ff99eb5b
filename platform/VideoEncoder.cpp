// Compressors over libavcodec: Motion JPEG, FFV1 (lossless, in 32-bit BGR), H.264 through
// libx264 without delay, MPEG-4 Part 2 without B-frames, and HuffYUV.
#include "platform/VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <sstream>

#include "mediatypes/tzFourCC.h"
#include "platform/MediaAv.h"

namespace {

struct Kind {
  uint32_t handler;
  const char* encoder;  // libavcodec encoder name
  // The layout Begin sets up the scaler for; Compress converts each BGR frame to it before
  // encoding.
  AVPixelFormat format;
  const char* name;
  const char* description;
  bool intraOnly;
};

const Kind kKinds[] = {
    {tzFourCC("MJPG"), "mjpeg", AV_PIX_FMT_YUVJ420P, "MJPEG", "Motion JPEG (libavcodec)", true},
    {tzFourCC("FFV1"), "ffv1", AV_PIX_FMT_0RGB32, "FFV1", "FFV1 lossless (libavcodec)", true},
    {tzFourCC("H264"), "libx264", AV_PIX_FMT_YUV420P, "x264", "H.264 (libx264)", false},
    {tzFourCC("FMP4"), "mpeg4", AV_PIX_FMT_YUV420P, "MPEG-4", "MPEG-4 Part 2 (libavcodec)", false},
    {tzFourCC("HFYU"), "huffyuv", AV_PIX_FMT_BGRA, "HuffYUV", "HuffYUV lossless (libavcodec)", true},
};

// Compares the code exactly, so a handler in another letter case is not found.
const Kind* KindOf(uint32_t handler) {
  for (const Kind& k : kKinds)
    if (k.handler == handler) return &k;
  return nullptr;
}

// One compressor of the table. SetState only stores text, which takes effect at the next Begin;
// Compress needs a successful Begin. End frees the codec objects but keeps the state and the last
// output format, so Begin can follow again.
class AvVideoEncoder : public VideoEncoder {
 public:
  AvVideoEncoder(const Kind& k, const AVCodec* c) : kind(k), codec(c) {}
  ~AvVideoEncoder() override { End(); }

  CompressorInfo Info() const override {
    return {tzFourCC("vidc"), kind.handler, kind.name, kind.description, 0x20};
  }
  std::vector<uint8_t> GetState() const override { return std::vector<uint8_t>(state.begin(), state.end()); }
  bool SetState(const std::vector<uint8_t>& bytes) override {
    // The text ends at the first zero byte, so a state stored with a terminator or zero padding
    // reads the same as one without.
    std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t(0)));
    // Checked against a context of the codec, so that Begin cannot fail on it later.
    AvCodecPtr probe(avcodec_alloc_context3(codec));
    if (!probe || !ApplyOptions(probe.get(), text)) return false;
    state = text;
    return true;
  }

  int Begin(const tzBitmapInfoHeader& input, int quality, int dataRate, uint32_t rate, uint32_t scale) override;
  std::vector<uint8_t> OutputFormat() const override { return format; }
  int MaxFrameSize() const override { return maxFrame; }
  int Compress(const uint8_t* frame, bool forceKey, std::vector<uint8_t>& sample, bool* key) override;
  void End() override {
    context.reset();
    picture.reset();
    packet.reset();
    scaler.reset();
  }

 private:
  // Applies the pairs in order, so a later one wins over an earlier one of the same name. Empty
  // pairs are skipped ("preset=slow;;crf=20;" is fine), and the first '=' splits a pair, so a
  // value may contain others.
  static bool ApplyOptions(AVCodecContext* c, const std::string& text) {
    std::stringstream in(text);
    std::string pair;
    while (std::getline(in, pair, ';')) {
      if (pair.empty()) continue;
      size_t eq = pair.find('=');
      if (eq == std::string::npos) return false;
      std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
      // The child search also reaches the encoder's private options, such as crf of libx264, not
      // just the general ones of the context.
      if (av_opt_set(c, key.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN) < 0) return false;
    }
    return true;
  }

  // Refers to an entry of kKinds, which lives as long as the program.
  const Kind& kind;
  const AVCodec* codec;
  std::string state;
  AvCodecPtr context;
  AvFramePtr picture;
  AvPacketPtr packet;
  SwsPtr scaler;
  std::vector<uint8_t> format;
  int width = 0, height = 0, maxFrame = 0;
  int64_t frameNumber = 0;
};

int AvVideoEncoder::Begin(const tzBitmapInfoHeader& input, int quality, int dataRate, uint32_t rate, uint32_t scale) {
  End();
  width = std::abs(input.width);
  height = std::abs(input.height);
  if (input.bitCount != 24 || input.compression != 0 || width <= 0 || height <= 0) return -1;
  // 4:2:0 formats hold one chroma sample for each 2x2 pixels, so odd sizes are refused.
  if (kind.format == AV_PIX_FMT_YUV420P || kind.format == AV_PIX_FMT_YUVJ420P)
    if (width % 2 || height % 2) return -1;
  context.reset(avcodec_alloc_context3(codec));
  if (!context) return -1;
  context->width = width;
  context->height = height;
  context->pix_fmt = kind.format;
  context->codec_tag = kind.handler;
  // One tick is one frame, which lets Compress use the plain frame number as pts: rate 30000 and
  // scale 1001 give ticks of 1001/30000 s. Zeros fall back to 25 and 1.
  context->time_base = AVRational{int(scale ? scale : 1), int(rate ? rate : 25)};
  context->framerate = AVRational{int(rate ? rate : 25), int(scale ? scale : 1)};
  // Frame threading would hand packets back some calls late, while Compress expects its packet at
  // once.
  context->thread_count = 1;
  if (kind.handler == tzFourCC("MJPG")) context->color_range = AVCOL_RANGE_JPEG;
  if (!kind.intraOnly) {
    context->max_b_frames = 0;  // one frame in, one sample out
    context->gop_size = 250;
  }
  if (kind.handler == tzFourCC("H264")) {
    av_opt_set(context->priv_data, "preset", "veryfast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  }
  if (quality >= 0) {
    int q = std::clamp(quality, 0, 10000);
    if (kind.handler == tzFourCC("H264")) {
      // Maps quality linearly onto x264's scale, where lower is better: 10000 gives 0, 7500 gives
      // 12.75 and 0 gives 51.
      av_opt_set_double(context->priv_data, "crf", 51.0 * (10000 - q) / 10000.0, 0);
    } else if (!(kind.handler == tzFourCC("FFV1") || kind.handler == tzFourCC("HFYU"))) {
      context->flags |= AV_CODEC_FLAG_QSCALE;
      // Quantizers run from 2 (best) to 31 in whole steps: quality 5000 gives 2 + 14 = 16, as the
      // division drops the half.
      context->global_quality = FF_QP2LAMBDA * (2 + (10000 - q) * 29 / 10000);
    }
  }
  if (dataRate > 0 && !(kind.handler == tzFourCC("FFV1") || kind.handler == tzFourCC("HFYU")))
    context->bit_rate = int64_t(dataRate) * 8000;
  // Comes after the settings above, so the user's options override them, and before the codec is
  // opened, which is when the encoder reads its setup.
  if (!ApplyOptions(context.get(), state)) return -1;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) {
    context.reset();
    return -1;
  }
  picture.reset(av_frame_alloc());
  packet.reset(av_packet_alloc());
  if (!picture || !packet) return -1;
  picture->format = kind.format;
  picture->width = width;
  picture->height = height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return -1;
  // Both sizes are equal, so this only converts the pixel format.
  scaler.reset(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, kind.format,
                              SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
  if (!scaler) return -1;

  tzBitmapInfoHeader h;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bitCount = uint16_t(kind.format == AV_PIX_FMT_0RGB32 || kind.format == AV_PIX_FMT_BGRA ? 32 : 24);
  h.compression = kind.handler;
  h.sizeImage = uint32_t(width) * uint32_t(height) * 3;
  // The size field counts the codec data too, so a reader cannot take it for the length of the
  // bare header. The data is read here, after the open, because encoders fill it in while opening.
  h.size = uint32_t(40 + std::max(context->extradata_size, 0));
  format.assign(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + sizeof h);
  if (context->extradata_size > 0) format.insert(format.end(), context->extradata, context->extradata + context->extradata_size);
  // Estimated from the picture size alone, 8 bytes a pixel plus 1 MiB: 640x480 gives 3506176.
  maxFrame = width * height * 8 + 1024 * 1024;
  frameNumber = 0;
  return 0;
}

int AvVideoEncoder::Compress(const uint8_t* frame, bool forceKey, std::vector<uint8_t>& sample, bool* key) {
  if (!context || !frame) return -1;
  // The encoder may still hold a reference to the last picture's buffer; this gives the picture a
  // fresh one in that case, so the conversion cannot overwrite it.
  if (av_frame_make_writable(picture.get()) < 0) return -1;
  int row = (3 * width + 3) & ~3;
  const uint8_t* bottomRow = frame + size_t(row) * size_t(height - 1);  // the picture's top row
  const uint8_t* planes[1] = {bottomRow};
  // Starts at the last stored row and walks backwards, which turns the bottom-up frame upright.
  // With width 6 a row is 18 bytes padded to 20; at height 4 reading starts at offset 60.
  int strides[1] = {-row};
  sws_scale(scaler.get(), planes, strides, 0, height, picture->data, picture->linesize);
  picture->pts = frameNumber++;
  // Set on every call because the picture is reused: a forced key frame would otherwise make the
  // following ones intra too. NONE leaves the choice to the encoder.
  picture->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (avcodec_send_frame(context.get(), picture.get()) < 0) return -1;
  av_packet_unref(packet.get());
  // A codec that wants more input before giving a packet counts as a failure here, as each call
  // must yield one sample.
  if (avcodec_receive_packet(context.get(), packet.get()) < 0) return -1;
  sample.assign(packet->data, packet->data + packet->size);
  *key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  return 0;
}

}  // namespace

// Leaves out kinds whose encoder the linked libavcodec was built without; the rest keep the
// table's order.
std::vector<CompressorInfo> VideoEncoder::List() {
  std::vector<CompressorInfo> list;
  for (const Kind& k : kKinds)
    if (avcodec_find_encoder_by_name(k.encoder)) list.push_back({tzFourCC("vidc"), k.handler, k.name, k.description, 0x20});
  return list;
}

// A type of 0 stands for any type. The codec is not opened until Begin, so success here does not
// yet prove that a format is accepted.
std::unique_ptr<VideoEncoder> VideoEncoder::Open(uint32_t type, uint32_t handler) {
  if (type != tzFourCC("vidc") && type != 0) return nullptr;
  const Kind* k = KindOf(handler);
  if (!k) return nullptr;
  const AVCodec* codec = avcodec_find_encoder_by_name(k->encoder);
  if (!codec) return nullptr;
  return std::make_unique<AvVideoEncoder>(*k, codec);
}
