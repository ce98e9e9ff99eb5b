// The decoding side of the codec manager over libavcodec: the codec is found from the AVI
// four-character code tables of libavformat, pictures are converted with libswscale when the
// codec's own layout differs from the one asked for.
#include "platform/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>

#include "mediatypes/tzFourCC.h"
#include "platform/MediaAv.h"
#include "platform/MediaPicture.h"

namespace {

using CodecContextPtr = AvCodecPtr;
using FramePtr = AvFramePtr;
using PacketPtr = AvPacketPtr;

enum class Target { YV12, YUY2, RGB24 };

// Samples a reordering codec may need beyond the one asked for before its picture comes out.
constexpr int kMaxReadAhead = 64;

uint32_t UpperCase(uint32_t code) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) out |= uint32_t(std::toupper(int((code >> (8 * i)) & 0xff))) << (8 * i);
  return out;
}

AVCodecID CodecFor(uint32_t compression, uint32_t handler) {
  if (compression == 0) return AV_CODEC_ID_RAWVIDEO;
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  for (uint32_t code : {compression, UpperCase(compression), handler, UpperCase(handler)}) {
    if (code == 0) continue;
    AVCodecID id = av_codec_get_id(tags, code);
    if (id != AV_CODEC_ID_NONE) return id;
  }
  return AV_CODEC_ID_NONE;
}

class AvVideoDecoder : public VideoDecoder {
 public:
  AvVideoDecoder(CodecContextPtr c, Target t, int w, int h)
      : context(std::move(c)), target(t), width(w), height(h), pictures(w, h) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(context->codec_id);
    reorder = d && (d->props & AV_CODEC_PROP_REORDER);
    packet.reset(av_packet_alloc());
    received.reset(av_frame_alloc());
  }
  ~AvVideoDecoder() override { End(); }

  bool Ready() const { return packet && received; }

  int Begin(SampleSource* s) override {
    samples = s;
    started = false;
    return samples ? 0 : -1;
  }

  int Decompress(int index, bool key, const void* data, int size, void* dst) override;

  std::string Description() override {
    const AVCodec* codec = context->codec;
    return std::string("libavcodec ") + (codec && codec->long_name ? codec->long_name : "decoder");
  }

  void End() override {
    DropReady();
    slots.clear();
    started = false;
  }

 private:
  struct Picture {
    int slot;
    FramePtr frame;
  };
  void Restart(int index);
  bool StartsClean(int index);
  // Frames are kept for reuse: reading allocates no frame objects once running.
  FramePtr Spare() {
    if (spare.empty()) return FramePtr(av_frame_alloc());
    FramePtr f = std::move(spare.back());
    spare.pop_back();
    return f;
  }
  void Recycle(FramePtr f) {
    av_frame_unref(f.get());
    spare.push_back(std::move(f));
  }
  void DropReady() {
    while (!ready.empty()) {
      Recycle(std::move(ready.front().frame));
      ready.pop_front();
    }
  }
  bool FeedNext(int index, bool key, const void* data, int size);
  void ReceivePictures();
  bool Convert(const AVFrame* frame, uint8_t* dst);

  CodecContextPtr context;
  Target target;
  int width, height;
  bool reorder = false;
  PacketPtr packet;
  FramePtr received;
  ExactScaler scaler;
  MediaPictureConverter pictures;  // YV12 exactly as the media sources deliver it
  SampleSource* samples = nullptr;

  bool started = false;
  // 64 bits: sample numbers come from the file and may lie next to the top of int.
  int64_t expected = 0;  // the sample a call in sequence asks for next
  int64_t fed = 0;       // the next sample to send to the codec
  int base = 0;          // the sample the current run of pictures is numbered from
  bool drained = false;
  std::deque<int> slots;  // samples sent from base on whose pictures have not come out
  std::deque<Picture> ready;
  std::vector<FramePtr> spare;
  std::vector<uint8_t> readAhead;
};

// True when decoding can start at sample index without any earlier sample: an H.264 IDR
// picture, after which no picture refers back or is shown before it.
bool AvVideoDecoder::StartsClean(int index) {
  if (context->codec_id != AV_CODEC_ID_H264 || !samples->ReadSample(index, readAhead)) return false;
  const std::vector<uint8_t>& b = readAhead;
  const uint8_t* extra = context->extradata;
  if (extra && context->extradata_size >= 7 && extra[0] == 1) {  // length-prefixed NAL units
    size_t lengthSize = size_t(extra[4] & 3) + 1;
    for (size_t at = 0; at + lengthSize < b.size();) {
      size_t length = 0;
      for (size_t i = 0; i < lengthSize; ++i) length = length << 8 | b[at + i];
      at += lengthSize;
      if (at < b.size() && (b[at] & 0x1f) == 5) return true;
      at += length;
    }
    return false;
  }
  for (size_t i = 0; i + 3 < b.size(); ++i)  // start codes
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && (b[i + 3] & 0x1f) == 5) return true;
  return false;
}

void AvVideoDecoder::Restart(int index) {
  avcodec_flush_buffers(context.get());
  DropReady();
  slots.clear();
  drained = false;
  // Pictures are numbered from a key frame: the one at or before index (callers seek to key
  // frames; after a failed call the next one may ask for any sample).
  base = index;
  if (samples) {
    int firstSample = samples->FirstSample();
    while (base > firstSample && !samples->IsKeySample(base)) --base;
  }
  int start = base;
  if (reorder && samples && !StartsClean(base)) {
    // Start one key frame earlier: pictures that refer across the key frame then decode as
    // they do in sequence, and the ones shown before it are dropped by their numbers.
    int firstSample = samples->FirstSample();
    start = firstSample;
    for (int k = base - 1; k > firstSample; --k)
      if (samples->IsKeySample(k)) {
        start = k;
        break;
      }
    if (start > base) start = base;
  }
  fed = start;
  started = true;
}

bool AvVideoDecoder::FeedNext(int index, bool key, const void* data, int size) {
  int last = samples ? samples->LastSample() : index;
  if (fed > last || (!samples && fed > index)) {
    if (drained) return false;
    avcodec_send_packet(context.get(), nullptr);
    drained = true;
    ReceivePictures();
    return true;
  }
  int n = int(fed++);
  const uint8_t* bytes;
  int count;
  bool isKey;
  if (n == index && data) {
    bytes = static_cast<const uint8_t*>(data);
    count = size;
    isKey = key;
  } else {
    if (!samples || !samples->ReadSample(n, readAhead)) return true;  // unreadable: no picture
    bytes = readAhead.data();
    count = int(readAhead.size());
    isKey = samples->IsKeySample(n);
  }
  if (count <= 0) return true;  // an empty sample holds no picture
  av_packet_unref(packet.get());
  if (av_new_packet(packet.get(), count) < 0) return true;
  std::memcpy(packet->data, bytes, size_t(count));
  packet->pts = n;
  packet->dts = AV_NOPTS_VALUE;
  if (isKey) packet->flags |= AV_PKT_FLAG_KEY;
  int sent = avcodec_send_packet(context.get(), packet.get());
  if (sent == 0 && n >= base) slots.push_back(n);
  ReceivePictures();
  return true;
}

void AvVideoDecoder::ReceivePictures() {
  while (avcodec_receive_frame(context.get(), received.get()) == 0) {
    int64_t tag = received->pts;
    if (tag == AV_NOPTS_VALUE) tag = received->best_effort_timestamp;
    if (tag != AV_NOPTS_VALUE && tag < base) {  // shown before the run's first picture
      av_frame_unref(received.get());
      continue;
    }
    FramePtr picture = Spare();
    if (!picture) {
      av_frame_unref(received.get());
      continue;
    }
    av_frame_move_ref(picture.get(), received.get());
    int slot;
    if (reorder) {
      // Pictures come out in display order; they take the samples' numbers in order.
      if (slots.empty()) {
        Recycle(std::move(picture));
        continue;
      }
      slot = slots.front();
      slots.pop_front();
    } else {
      slot = int(tag);
      while (!slots.empty() && slots.front() <= slot) slots.pop_front();
    }
    ready.push_back({slot, std::move(picture)});
  }
}

int AvVideoDecoder::Decompress(int index, bool key, const void* data, int size, void* dst) {
  if (!started || index != expected) Restart(index);
  if (size <= 0 || !data) {  // an empty sample: a dropped frame, nothing to decode
    if (fed == index) ++fed;
    expected = int64_t(index) + 1;
    return 0;
  }
  for (;;) {
    while (!ready.empty() && ready.front().slot < index) {
      Recycle(std::move(ready.front().frame));
      ready.pop_front();
    }
    if (!ready.empty() && ready.front().slot == index) break;
    bool noPicture = !ready.empty() || (!reorder && fed > index) || fed > int64_t(index) + kMaxReadAhead;
    if (noPicture || !FeedNext(index, key, data, size)) {
      started = false;
      return -1;
    }
  }
  bool ok = Convert(ready.front().frame.get(), static_cast<uint8_t*>(dst));
  Recycle(std::move(ready.front().frame));
  ready.pop_front();
  expected = int64_t(index) + 1;
  if (!ok) started = false;
  return ok ? 0 : -1;
}

bool AvVideoDecoder::Convert(const AVFrame* f, uint8_t* dst) {
  const size_t h = size_t(height);
  const bool sameSize = f->width == width && f->height == height;
  uint8_t* planes[4] = {};
  int strides[4] = {}, bytes[4] = {}, rows[4] = {};
  AVPixelFormat format;
  switch (target) {
    case Target::YV12:
      // As the media sources do: luma as the decoder gives it (full-range pictures stay full
      // range), chroma resampled to 4:2:0, so both readers of a file deliver the same frames.
      return pictures.Convert(f, dst);
    case Target::YUY2:
      if (sameSize && f->format == AV_PIX_FMT_YUYV422) {
        av_image_copy_plane(dst, 2 * width, f->data[0], f->linesize[0], 2 * width, height);
        return true;
      }
      planes[0] = dst, strides[0] = 2 * width;
      bytes[0] = 2 * width, rows[0] = height;
      format = AV_PIX_FMT_YUYV422;
      break;
    default: {
      int row = (3 * width + 3) & ~3;  // bottom-up rows padded to 4 bytes
      planes[0] = dst + size_t(row) * (h - 1);
      strides[0] = -row;
      bytes[0] = 3 * width, rows[0] = height;
      format = AV_PIX_FMT_BGR24;
      break;
    }
  }
  if (!scaler.Prepare(f, width, height, format)) return false;
  return scaler.Scale(f, planes, strides, bytes, rows);
}

}  // namespace

std::unique_ptr<VideoDecoder> VideoDecoder::Locate(uint32_t handler, const void* inputFormat, int inputFormatSize,
                                                   const tzBitmapInfoHeader& output) {
  if (!inputFormat || inputFormatSize < int(sizeof(tzBitmapInfoHeader))) return nullptr;
  QuietLibraryLogs();
  tzBitmapInfoHeader input;
  std::memcpy(&input, inputFormat, sizeof input);
  Target target;
  if (output.compression == tzFourCC("YV12") && output.bitCount == 12)
    target = Target::YV12;
  else if (output.compression == tzFourCC("YUY2") && output.bitCount == 16)
    target = Target::YUY2;
  else if (output.compression == 0 && output.bitCount == 24)
    target = Target::RGB24;
  else
    return nullptr;
  int width = std::abs(output.width), height = std::abs(output.height);
  if (width <= 0 || height <= 0) return nullptr;
  if (target == Target::YV12 && (width % 2 || height % 2)) return nullptr;

  AVCodecID id = CodecFor(input.compression, handler);
  const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  if (!codec) return nullptr;
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return nullptr;
  context->codec_tag = input.compression;
  context->width = std::abs(input.width);
  context->height = std::abs(input.height);
  context->bits_per_coded_sample = input.bitCount;
  // Codec data follows the header; uncompressed bottom-up RGB says so to the raw decoder.
  const uint8_t* bytes = static_cast<const uint8_t*>(inputFormat);
  // (The header's size field often counts the codec data too, so it is not used here.)
  std::vector<uint8_t> extra(bytes + sizeof input, bytes + inputFormatSize);
  if (input.compression == 0 && input.height > 0) extra.assign({'B', 'o', 't', 't', 'o', 'm', 'U', 'p', 0});
  if (!extra.empty()) {
    context->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) return nullptr;
    std::memcpy(context->extradata, extra.data(), extra.size());
    context->extradata_size = int(extra.size());
  }
  context->thread_type = FF_THREAD_SLICE;  // frame threads would add a delay of their own
  context->thread_count = 0;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  auto decoder = std::make_unique<AvVideoDecoder>(std::move(context), target, width, height);
  if (!decoder->Ready()) return nullptr;
  return decoder;
}
