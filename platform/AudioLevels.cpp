#include "platform/AudioLevels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/AvError.h"
#include "platform/MediaAv.h"
#include "platform/MediaIndex.h"
#include "platform/TsPidFilter.h"

#if defined(__x86_64__) || defined(__i386__)
double FloatSquaresAvx2Kernel(const float* v, size_t n);  // FloatSquares_avx2.cpp
#endif

namespace {

constexpr int64_t kPtsMask = (int64_t(1) << 33) - 1;
// Reference pictures looked at on either side of an audio packet's place in the file: wider
// than the few hundred milliseconds by which broadcast multiplexers move audio against video.
constexpr int kByteWindow = 64;
// An audio frame whose nearest picture is further away than this belongs to no picture.
constexpr double kMostFramesAway = 250.0;

template <typename T>
double SquaresOf(const uint8_t* data, int count, int step, double offset, double scale) {
  const T* v = reinterpret_cast<const T*>(data);
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    const double x = (double(v[size_t(i) * size_t(step)]) - offset) * scale;
    sum += x * x;
  }
  return sum;
}

// A decoder's float output is unbounded and may hold NaN on damaged input: clamped to full
// scale, NaN counted as zero.
template <typename T>
double SquaresOfFloat(const uint8_t* data, int count, int step) {
  const T* v = reinterpret_cast<const T*>(data);
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    double x = double(v[size_t(i) * size_t(step)]);
    if (!(x == x)) x = 0.0;
    x = std::clamp(x, -1.0, 1.0);
    sum += x * x;
  }
  return sum;
}

// Sum of the squared samples [first, first + count) of every channel of f, scaled to full
// scale 1; negative for a sample format it does not know.
double SumOfSquares(const AVFrame* f, int first, int count) {
  const int channels = f->ch_layout.nb_channels;
  const auto format = AVSampleFormat(f->format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int bytes = av_get_bytes_per_sample(format);
  if (channels <= 0 || bytes <= 0) return -1.0;
  if (planar && channels > AV_NUM_DATA_POINTERS && !f->extended_data) return -1.0;
  // The usual output of audio decoders. Interleaved channels are one run of samples, since
  // only their total counts.
  if (format == AV_SAMPLE_FMT_FLT)
    return FloatSquares(reinterpret_cast<const float*>(f->data[0]) + size_t(first) * size_t(channels),
                        size_t(count) * size_t(channels));
  double sum = 0.0;
  for (int c = 0; c < channels; ++c) {
    const uint8_t* data = planar ? f->extended_data[c] + size_t(first) * size_t(bytes)
                                 : f->data[0] + (size_t(first) * size_t(channels) + size_t(c)) * size_t(bytes);
    const int step = planar ? 1 : channels;
    switch (av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_U8: sum += SquaresOf<uint8_t>(data, count, step, 128.0, 1.0 / 128.0); break;
      case AV_SAMPLE_FMT_S16: sum += SquaresOf<int16_t>(data, count, step, 0.0, 1.0 / 32768.0); break;
      case AV_SAMPLE_FMT_S32: sum += SquaresOf<int32_t>(data, count, step, 0.0, 1.0 / 2147483648.0); break;
      case AV_SAMPLE_FMT_S64: sum += SquaresOf<int64_t>(data, count, step, 0.0, 1.0 / 9223372036854775808.0); break;
      case AV_SAMPLE_FMT_FLT: sum += FloatSquares(reinterpret_cast<const float*>(data), size_t(count)); break;
      case AV_SAMPLE_FMT_DBL: sum += SquaresOfFloat<double>(data, count, step); break;
      default: return -1.0;
    }
  }
  return sum;
}

// Squared samples and sample count per video frame.
struct FrameSums {
  std::vector<double> squares;
  std::vector<int64_t> samples;

  explicit FrameSums(int frames) : squares(size_t(frames)), samples(size_t(frames)) {}

  // Adds the samples of f, whose first sample lies at fractional frame position `start` and
  // which has `perFrame` samples per video frame.
  void Add(const AVFrame* f, double start, double perFrame) {
    const int frames = int(squares.size());
    const int channels = f->ch_layout.nb_channels;
    if (!(perFrame > 0.0) || !std::isfinite(start) || start >= frames || start + f->nb_samples / perFrame < 0) return;
    int s = 0;
    while (s < f->nb_samples) {
      const double at = start + s / perFrame;
      const double n = std::floor(at + 1e-9);
      // The first sample of the next frame: the smallest s' with start + s' / perFrame >= n + 1.
      const double next = std::ceil((n + 1.0 - start) * perFrame - 1e-6);
      const int end = int(std::clamp(next, double(s + 1), double(f->nb_samples)));
      if (n >= 0 && n < frames) {
        const double sum = SumOfSquares(f, s, end - s);
        if (sum < 0) return;
        squares[size_t(n)] += sum;
        samples[size_t(n)] += int64_t(end - s) * channels;
      }
      s = end;
    }
  }
};

// One reader of the audio: its own demuxer, which hands out the audio stream only, and its
// own decoder.
struct AudioPart {
  MediaInput input;
  int audio = -1;
  AvCodecPtr context;
  AvPacketPtr packet{av_packet_alloc()};
  AvFramePtr frame{av_frame_alloc()};
};

int FirstAudioStream(const AVFormatContext* format) {
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return int(i);
  return -1;
}

// The floating-point MPEG audio decoders are about a third faster than the fixed-point ones
// that FFmpeg picks first, and give the same levels.
const AVCodec* AudioDecoderFor(AVCodecID id) {
  if (id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3) {
    if (const AVCodec* codec = avcodec_find_decoder_by_name((std::string(avcodec_get_name(id)) + "float").c_str()))
      return codec;
  }
  return avcodec_find_decoder(id);
}

// A decoder for packets of `par` with timestamps in `timeBase`.
AudioOutcome OpenDecoder(const AVCodecParameters* par, AVRational timeBase, AudioPart* part, std::string* why) {
  const AVCodec* codec = AudioDecoderFor(par->codec_id);
  if (!codec) {
    *why = std::string("no decoder for ") + avcodec_get_name(par->codec_id);
    return AudioOutcome::Undecodable;
  }
  part->context.reset(avcodec_alloc_context3(codec));
  if (!part->context || !part->packet || !part->frame) {
    *why = "out of memory";
    return AudioOutcome::Failed;
  }
  AVCodecContext* ctx = part->context.get();
  int rc = avcodec_parameters_to_context(ctx, par);
  ctx->pkt_timebase = timeBase;
  ctx->thread_count = 1;
  if (rc >= 0) rc = avcodec_open2(ctx, codec, nullptr);
  if (rc < 0) {
    *why = std::string(codec->name) + ": " + AvErrorText(rc);
    return AudioOutcome::Undecodable;
  }
  return AudioOutcome::Measured;
}

AudioOutcome OpenPart(const std::string& path, const MediaIndex& index, AudioPart* part, std::string* why,
                      const std::function<void(AVFormatContext*)>& beforeProbe = {}) {
  if (!OpenMediaInput(path, index.stream, &part->input, why, beforeProbe)) return AudioOutcome::Failed;
  AVFormatContext* format = part->input.format.get();
  part->audio = FirstAudioStream(format);
  if (part->audio < 0) {
    *why = "no audio stream";
    return AudioOutcome::NoAudio;
  }
  for (unsigned i = 0; i < format->nb_streams; ++i)
    format->streams[i]->discard = int(i) == part->audio ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVStream* stream = format->streams[part->audio];
  return OpenDecoder(stream->codecpar, stream->time_base, part, why);
}

struct CodecParametersFreer {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

// What a reader of a transport stream through a PID filter needs to know of the plain
// demuxer's view, copied before the readers start (the plain demuxer updates its streams
// while it reads).
struct FilterPlan {
  std::unique_ptr<AVCodecParameters, CodecParametersFreer> parameters{avcodec_parameters_alloc()};
  AVRational timeBase{0, 1};
  int pid = -1;
  std::vector<int> tables;  // PAT and PMTs
  const AVInputFormat* format = nullptr;
};

bool MakeFilterPlan(const AudioPart& first, FilterPlan* plan) {
  const AVFormatContext* format = first.input.format.get();
  const AVStream* stream = format->streams[first.audio];
  if (!plan->parameters || avcodec_parameters_copy(plan->parameters.get(), stream->codecpar) < 0) return false;
  plan->timeBase = stream->time_base;
  plan->pid = stream->id;
  plan->format = format->iformat;
  plan->tables = {0};
  for (unsigned i = 0; i < format->nb_programs; ++i)
    if (format->programs[i]->pmt_pid > 0) plan->tables.push_back(format->programs[i]->pmt_pid);
  return plan->pid > 0 && plan->pid < 0x1fff && plan->tables.size() > 1;
}

bool IsMpegAudio(AVCodecID id) { return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3; }

// A reader of the audio PID's packets alone. The filter outlives the demuxer that reads it.
struct FilteredPart {
  TsPidFilter filter;
  AudioPart part;
};

bool OpenFiltered(const std::string& path, const FilterPlan& plan, FilteredPart* reader) {
  std::string why;
  if (!reader->filter.Open(path, {plan.pid}, plan.tables, &why)) return false;
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return false;
  raw->pb = reader->filter.Io();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&raw, "", plan.format, nullptr) < 0) return false;  // frees raw
  AudioPart& part = reader->part;
  part.input.format.reset(raw);
  // The streams come from the PMT alone: the audio stream is found by its PID. Its codec as
  // the PMT names it must be the one the plain demuxer settled on (MPEG audio layers share
  // one parser and are told apart by it).
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVCodecParameters* par = raw->streams[i]->codecpar;
    if (raw->streams[i]->id == plan.pid && par->codec_type == AVMEDIA_TYPE_AUDIO) part.audio = int(i);
  }
  if (part.audio < 0) return false;
  const AVCodecID id = raw->streams[part.audio]->codecpar->codec_id;
  if (id != plan.parameters->codec_id && !(IsMpegAudio(id) && IsMpegAudio(plan.parameters->codec_id))) return false;
  if (av_cmp_q(raw->streams[part.audio]->time_base, plan.timeBase) != 0) return false;
  for (unsigned i = 0; i < raw->nb_streams; ++i)
    raw->streams[i]->discard = int(i) == part.audio ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  return OpenDecoder(plan.parameters.get(), plan.timeBase, &part, &why) == AudioOutcome::Measured;
}

// How audio frames find their video frames, the same for every part.
struct Placement {
  const AudioFramePlacer& placer;
  AVRational videoBase;
  AVRational audioBase;
  bool numbered;      // pictures numbered in decode order: placed by time from the video start
  double videoStart;  // seconds
  double fps;
  std::atomic<bool>* anyDecoded;               // set by the first frame any reader decodes
  const std::function<void()>* onDecoding;  // called then, once
  const std::atomic<int>* hurry;               // see MeasureAudioLevels (null: never)
};

// A part of the file, by byte position: the transport stream is cut into ranges that readers
// decode side by side. A reader starts this far before its range, so that the decoder has
// settled (MP2, AC-3 and AAC need one or two frames) when the range begins; what it decodes
// there belongs to the range before. 512 KiB hold several audio PES packets at any broadcast
// bit rate.
constexpr int64_t kWarmUpBytes = 512 * 1024;
constexpr int64_t kBytesPerPart = 32 * 1024 * 1024;
// Measured on 10 minutes of MP2 in a 576i transport stream: 0.37 s for one reader, 0.15 s
// wall and 8 % more CPU for three, 0.13 s and 25 % more for four.
constexpr int kMostParts = 3;
// A reader told to hurry leaves ranges of at least this much to new readers.
constexpr int64_t kLeastSplitBytes = 2 * kWarmUpBytes;

// Where a reader that is told to hurry, at file position `pos` with its range ending at *to,
// hands the rest of its range to new readers (lowering *to).
using RangeSplit = std::function<void(int64_t pos, int64_t* to)>;

// Decodes the audio packets that start in [from, *to) (*to < 0: up to the end) into sums. With
// a filter, part reads through it; false when a position it reports is not known (the caller
// then reads the range again without it). With split, the reader hands on the rest of its
// range once, when told to hurry.
bool DecodeRange(AudioPart& part, const Placement& place, int64_t from, int64_t* to, FrameSums* sums,
                 int64_t* decoded, const TsPidFilter* filter = nullptr, const RangeSplit* split = nullptr) {
  AVFormatContext* format = part.input.format.get();
  AVCodecContext* ctx = part.context.get();
  AVPacket* packet = part.packet.get();
  AVFrame* frame = part.frame.get();
  if (from > 0) {
    const int64_t start = std::max<int64_t>(0, from - kWarmUpBytes);
    if (av_seek_frame(format, -1, filter ? TsPidFilter::kJump + start : start, AVSEEK_FLAG_BYTE) < 0) return !filter;
  }
  const bool sameBase = av_cmp_q(place.videoBase, place.audioBase) == 0;
  int64_t nextPts = AV_NOPTS_VALUE;  // where the previous frame ended, for frames without a timestamp
  int64_t lastPos = -1;
  bool anyPacket = false;
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) >= 0) {
      int64_t pts = frame->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE) pts = nextPts;
      const int rate = frame->sample_rate > 0 ? frame->sample_rate : ctx->sample_rate;
      if (pts != AV_NOPTS_VALUE && rate > 0 && frame->nb_samples > 0) {
        nextPts = pts + av_rescale_q(frame->nb_samples, AVRational{1, rate}, place.audioBase);
        if (frame->pkt_pos >= from || (from == 0 && frame->pkt_pos < 0)) {
          if (*decoded == 0 && !place.anyDecoded->exchange(true) && *place.onDecoding) (*place.onDecoding)();
          ++*decoded;
          double start;
          if (place.numbered) {
            start = (double(pts) * av_q2d(place.audioBase) - place.videoStart) * place.fps;
          } else {
            const int64_t videoPts = sameBase ? pts : av_rescale_q(pts, place.audioBase, place.videoBase);
            start = place.placer.Place(frame->pkt_pos, videoPts);
          }
          sums->Add(frame, start, double(rate) / place.fps);
        }
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == part.audio && packet->size > 0) {
      // Packets the parser cuts out of one PES packet carry no position of their own: they
      // take that of the PES packet, which the decoder hands on to the frames.
      // The demuxer behind a filter has not read the file's start as the plain one did in
      // probing it: timestamps it fills in for packets before the first that carries one
      // could differ, so that case is left to the plain reader.
      const bool unsure = filter && !anyPacket && packet->pts == AV_NOPTS_VALUE && packet->dts == AV_NOPTS_VALUE;
      anyPacket = true;
      if (unsure || (filter && packet->pos >= 0 && (packet->pos = filter->Original(packet->pos)) < 0)) {
        av_packet_unref(packet);
        return false;
      }
      if (packet->pos >= 0) lastPos = packet->pos;
      else packet->pos = lastPos;
      if (split && packet->pos >= 0 && place.hurry->load(std::memory_order_relaxed) > 1) {
        (*split)(packet->pos, to);
        split = nullptr;
      }
      if (*to >= 0 && packet->pos >= *to) break;
      // The demuxer's stream-id note is copied with the packet for nothing: no decoder reads it.
      if (packet->side_data_elems == 1 && packet->side_data[0].type == AV_PKT_DATA_MPEGTS_STREAM_ID)
        av_packet_free_side_data(packet);
      // A damaged packet is refused or decodes to nothing: the frames it covered stay empty.
      if (avcodec_send_packet(ctx, packet) == AVERROR(EAGAIN)) {
        drain();
        (void)avcodec_send_packet(ctx, packet);
      }
      drain();
    }
    av_packet_unref(packet);
  }
  av_packet_unref(packet);
  if (avcodec_send_packet(ctx, nullptr) >= 0) drain();
  return true;
}

}  // namespace

double FloatSquaresScalar(const float* v, size_t n) {
  double lane[4] = {0.0, 0.0, 0.0, 0.0};
  for (size_t i = 0; i < n; ++i) {
    const double x = double(v[i]);
    // x * x is exact in double; min(x * x, 1) is the square of x clamped to [-1, 1].
    const double square = x == x ? std::min(x * x, 1.0) : 0.0;
    lane[i % 4] += square;
  }
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

namespace {

double FloatSquaresSse2(const float* v, size_t n) {
#if defined(__SSE2__)
  // Lanes 0 and 1 in a, 2 and 3 in b: each lane adds the same squares in the same order as
  // the scalar version, so the sum has the same bits.
  const __m128d one = _mm_set1_pd(1.0);
  __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_loadu_ps(v + i);
    const __m128d lo = _mm_cvtps_pd(x);
    const __m128d hi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
    // x * x is NaN where x is: the ordered-compare mask turns it into 0 after the minimum.
    const __m128d sqLo = _mm_and_pd(_mm_min_pd(_mm_mul_pd(lo, lo), one), _mm_cmpord_pd(lo, lo));
    const __m128d sqHi = _mm_and_pd(_mm_min_pd(_mm_mul_pd(hi, hi), one), _mm_cmpord_pd(hi, hi));
    a = _mm_add_pd(a, sqLo);
    b = _mm_add_pd(b, sqHi);
  }
  double lane[4];
  _mm_storeu_pd(lane, a);
  _mm_storeu_pd(lane + 2, b);
  for (; i < n; ++i) {
    const double x = double(v[i]);
    lane[i % 4] += x == x ? std::min(x * x, 1.0) : 0.0;
  }
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
#else
  return FloatSquaresScalar(v, n);
#endif
}

}  // namespace

std::vector<FloatSquaresFn> FloatSquaresVariants() {
  std::vector<FloatSquaresFn> variants{FloatSquaresScalar, FloatSquaresSse2};
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) variants.push_back(FloatSquaresAvx2Kernel);
#endif
  return variants;
}

double FloatSquares(const float* v, size_t n) {
  static const FloatSquaresFn best = FloatSquaresVariants().back();
  return best(v, n);
}

int64_t WrappedPtsDifference(int64_t a, int64_t b) {
  int64_t d = (a - b) & kPtsMask;
  if (d > (kPtsMask >> 1) + 1) d -= kPtsMask + 1;
  return d;
}

float MeanSquareToDb(double meanSquare) {
  if (!(meanSquare > 0.0)) return kAudioFloorDb;
  return std::max(kAudioFloorDb, float(10.0 * std::log10(meanSquare)));
}

AudioFramePlacer::AudioFramePlacer(const MediaIndex& index, double frameTicks, bool byteLocal)
    : index(index), frameTicks(frameTicks), byteLocal(byteLocal) {
  for (int n = 0; n < index.FrameCount(); ++n) {
    const MediaFrameEntry& e = index.frames[size_t(n)];
    if (e.ptsId == MediaIndex::kNoPts) continue;
    byPts.push_back(n);
    if (e.pos >= 0) byPos.push_back(n);
  }
  const auto& frames = index.frames;
  std::stable_sort(byPos.begin(), byPos.end(), [&](int32_t a, int32_t b) { return frames[size_t(a)].pos < frames[size_t(b)].pos; });
  std::stable_sort(byPts.begin(), byPts.end(),
                   [&](int32_t a, int32_t b) { return frames[size_t(a)].ptsId < frames[size_t(b)].ptsId; });
  posByPos.reserve(byPos.size());
  ptsByPos.reserve(byPos.size());
  for (int32_t n : byPos) {
    posByPos.push_back(frames[size_t(n)].pos);
    ptsByPos.push_back(frames[size_t(n)].ptsId);
  }
}

double AudioFramePlacer::Place(int64_t pos, int64_t pts) const {
  if (pts == AV_NOPTS_VALUE || !(frameTicks > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  const int64_t id = pts & kPtsMask;
  const auto& frames = index.frames;
  int best = -1;
  int64_t bestDistance = 0;
  // Frame n, whose timestamp is ptsId: the first of the nearest by timestamp wins.
  auto consider = [&](int32_t n, int64_t ptsId) {
    const int64_t d = WrappedPtsDifference(id, ptsId);
    if (best < 0 || std::abs(d) < std::abs(bestDistance)) best = n, bestDistance = d;
  };
  if (byteLocal && pos >= 0 && !byPos.empty()) {
    const ptrdiff_t middle = std::lower_bound(posByPos.begin(), posByPos.end(), pos) - posByPos.begin();
    const ptrdiff_t from = std::max<ptrdiff_t>(0, middle - kByteWindow);
    const ptrdiff_t to = std::min<ptrdiff_t>(ptrdiff_t(byPos.size()), middle + kByteWindow);
    for (ptrdiff_t i = from; i < to; ++i) consider(byPos[size_t(i)], ptsByPos[size_t(i)]);
  } else if (!byPts.empty()) {
    // The nearest timestamp on the circle of 33-bit values: one of the two around it.
    const auto at = std::lower_bound(byPts.begin(), byPts.end(), id,
                                     [&](int32_t n, int64_t p) { return frames[size_t(n)].ptsId < p; });
    const size_t i = size_t(at - byPts.begin()) % byPts.size();
    for (const int32_t n : {byPts[i], byPts[(i + byPts.size() - 1) % byPts.size()]}) consider(n, frames[size_t(n)].ptsId);
  }
  if (best < 0) return std::numeric_limits<double>::quiet_NaN();
  const double away = double(bestDistance) / frameTicks;
  if (std::abs(away) > kMostFramesAway) return std::numeric_limits<double>::quiet_NaN();
  return best + away;
}

AudioOutcome MeasureAudioLevels(const std::string& path, const MediaIndex& index, AudioLevels* levels,
                                std::string* why, int parts, const std::function<void()>& onDecoding,
                                bool dropOtherPids, const std::atomic<int>* hurry) {
  levels->loudness.clear();
  levels->silent.clear();
  // The first reader finds the audio stream and its parameters. A transport stream that is
  // to be read through PID filters is probed without decoding its video where that is dear
  // (H.264, HEVC: the probe decodes pictures until it knows their reordering, more than a
  // tenth of the audio's cost on HD; MPEG-2 pictures are cheap, and reading on for the probe
  // without them costs more than it saves): the filtered readers need the audio's parameters
  // only, and a plain reader, should one be needed, probes the file in full as before.
  AudioPart first;
  bool videoUnprobed = false;
  auto beforeProbe = [&](AVFormatContext* f) {
    if (!dropOtherPids || std::strcmp(f->iformat->name, "mpegts") != 0) return;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
      const AVCodecParameters* par = f->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->codec_id != AV_CODEC_ID_MPEG1VIDEO &&
          par->codec_id != AV_CODEC_ID_MPEG2VIDEO) {
        f->streams[i]->discard = AVDISCARD_ALL;
        videoUnprobed = true;
      }
    }
  };
  AudioOutcome opened = OpenPart(path, index, &first, why, beforeProbe);
  if (opened != AudioOutcome::Measured) return opened;
  FilterPlan plan;
  const bool filtered = dropOtherPids && std::strcmp(first.input.format->iformat->name, "mpegts") == 0 &&
                        MakeFilterPlan(first, &plan);
  if (videoUnprobed && !filtered) {
    first = AudioPart{};
    opened = OpenPart(path, index, &first, why);
    if (opened != AudioOutcome::Measured) return opened;
    videoUnprobed = false;
  }
  AVFormatContext* format = first.input.format.get();
  const AVStream* videoStream = first.input.Stream();
  levels->codec = first.context->codec->name;

  const AVRational videoBase = videoStream->time_base;
  const double fps = double(index.rateNum) / double(index.rateDen);
  const bool transportStream = std::strcmp(format->iformat->name, "mpegts") == 0;
  const AudioFramePlacer placer(index, double(videoBase.den) / (double(videoBase.num) * fps), transportStream);
  std::atomic<bool> anyDecoded{false};
  const Placement place{placer,
                        videoBase,
                        format->streams[first.audio]->time_base,
                        NumbersPacketsOf(first.input),
                        videoStream->start_time == AV_NOPTS_VALUE ? 0.0 : double(videoStream->start_time) * av_q2d(videoBase),
                        fps,
                        &anyDecoded,
                        &onDecoding,
                        hurry};

  // A transport stream is cut at byte positions into parts decoded side by side; other
  // containers, whose byte positions a demuxer cannot seek to exactly, are read whole. A
  // caller that may hurry the measurement starts with one reader.
  const int64_t size = avio_size(format->pb);
  if (!transportStream || size <= 0) parts = 1;
  else if (parts <= 0) parts = hurry ? 1 : int(std::clamp<int64_t>(size / kBytesPerPart, 1, kMostParts));
  parts = int(std::min<int64_t>(parts, std::max<int64_t>(1, size / 188)));
  struct Range {
    int64_t from;
    int64_t to;  // -1: to the end
    FrameSums sums;
    int64_t decoded = 0;
  };
  std::deque<Range> ranges;  // grows while readers run: its elements stay where they are
  for (int k = 0; k < parts; ++k)
    ranges.push_back(Range{size / parts * k, k + 1 < parts ? size / parts * (k + 1) : -1, FrameSums(index.FrameCount())});
  std::mutex rangesMutex;
  std::vector<std::thread> threads;
  std::vector<Range*> inline_;  // no thread to spare: decoded here afterwards
  std::function<void(Range&, const RangeSplit*)> run;
  auto start = [&](Range& r) {
    try {
      threads.emplace_back(run, std::ref(r), nullptr);
    } catch (const std::system_error&) {
      inline_.push_back(&r);
    }
  };
  // The first reader, told to hurry, keeps the next stretch of its range and hands the rest,
  // cut in as many ranges as wanted (each at least kLeastSplitBytes), to new readers.
  const RangeSplit split = [&](int64_t pos, int64_t* to) {
    const int64_t from = pos + kWarmUpBytes, end = *to < 0 ? size : *to;
    const int64_t cuts = std::min<int64_t>(*hurry, (end - from) / kLeastSplitBytes);
    if (cuts < 2) return;
    const int64_t last = *to;
    *to = from + (end - from) / cuts;
    const std::lock_guard<std::mutex> hold(rangesMutex);
    for (int64_t k = 1; k < cuts; ++k) {
      ranges.push_back(Range{from + (end - from) / cuts * k, k + 1 < cuts ? from + (end - from) / cuts * (k + 1) : last,
                             FrameSums(index.FrameCount())});
      start(ranges.back());
    }
  };
  // Transport streams are read through a PID filter where the file allows it; a range whose
  // filter breaks (sync lost, a table changes) is read again plainly, from its start.
  run = [&](Range& r, const RangeSplit* mayHurry) {
    if (filtered) {
      FilteredPart reader;
      if (OpenFiltered(path, plan, &reader) &&
          DecodeRange(reader.part, place, r.from, &r.to, &r.sums, &r.decoded, &reader.filter, mayHurry) &&
          reader.filter.Broken().empty())
        return;
      r.sums = FrameSums(index.FrameCount());
      r.decoded = 0;
      mayHurry = nullptr;
    }
    if (r.from == 0 && !videoUnprobed) {
      DecodeRange(first, place, 0, &r.to, &r.sums, &r.decoded, nullptr, mayHurry);
      return;
    }
    AudioPart plain;
    std::string ignored;
    if (OpenPart(path, index, &plain, &ignored) == AudioOutcome::Measured)
      DecodeRange(plain, place, r.from, &r.to, &r.sums, &r.decoded, nullptr, mayHurry);
  };
  Range& front = ranges.front();
  {
    const std::lock_guard<std::mutex> hold(rangesMutex);
    for (size_t k = 1; k < ranges.size(); ++k) start(ranges[k]);
  }
  run(front, hurry && parts == 1 ? &split : nullptr);
  // Only the first reader hands on ranges: from here on none are added.
  for (Range* r : inline_) run(*r, nullptr);
  for (std::thread& t : threads) t.join();

  int64_t total = 0;
  for (const Range& r : ranges) total += r.decoded;
  levels->readers = int(ranges.size());
  if (total == 0) {
    *why = levels->codec + ": no packet decodes";
    return AudioOutcome::Undecodable;
  }
  const size_t frames = size_t(index.FrameCount());
  levels->loudness.assign(frames, kAudioFloorDb);
  levels->silent.assign(frames, 0);
  for (size_t n = 0; n < frames; ++n) {
    double squares = 0.0;
    int64_t samples = 0;
    for (const Range& r : ranges) squares += r.sums.squares[n], samples += r.sums.samples[n];
    if (samples == 0) continue;
    const float db = MeanSquareToDb(squares / double(samples));
    levels->loudness[n] = db;
    levels->silent[n] = db <= kSilenceDb ? 1 : 0;
  }
  return AudioOutcome::Measured;
}
