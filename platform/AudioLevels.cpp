#include "platform/AudioLevels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/AvError.h"
#include "platform/MediaAv.h"
#include "platform/MediaIndex.h"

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
      case AV_SAMPLE_FMT_FLT: sum += SquaresOfFloat<float>(data, count, step); break;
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

struct DecoderState {
  AvCodecPtr context;
  AvPacketPtr packet{av_packet_alloc()};
  AvFramePtr frame{av_frame_alloc()};
};

int FirstAudioStream(const AVFormatContext* format) {
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return int(i);
  return -1;
}

}  // namespace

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
}

double AudioFramePlacer::Place(int64_t pos, int64_t pts) const {
  if (pts == AV_NOPTS_VALUE || !(frameTicks > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  const int64_t id = pts & kPtsMask;
  const auto& frames = index.frames;
  int best = -1;
  int64_t bestDistance = 0;
  auto consider = [&](int32_t n) {
    const int64_t d = WrappedPtsDifference(id, frames[size_t(n)].ptsId);
    if (best < 0 || std::abs(d) < std::abs(bestDistance)) best = n, bestDistance = d;
  };
  if (byteLocal && pos >= 0 && !byPos.empty()) {
    const auto at = std::lower_bound(byPos.begin(), byPos.end(), pos,
                                     [&](int32_t n, int64_t p) { return frames[size_t(n)].pos < p; });
    const ptrdiff_t middle = at - byPos.begin();
    const ptrdiff_t from = std::max<ptrdiff_t>(0, middle - kByteWindow);
    const ptrdiff_t to = std::min<ptrdiff_t>(ptrdiff_t(byPos.size()), middle + kByteWindow);
    for (ptrdiff_t i = from; i < to; ++i) consider(byPos[size_t(i)]);
  } else if (!byPts.empty()) {
    // The nearest timestamp on the circle of 33-bit values: one of the two around it.
    const auto at = std::lower_bound(byPts.begin(), byPts.end(), id,
                                     [&](int32_t n, int64_t p) { return frames[size_t(n)].ptsId < p; });
    const size_t i = size_t(at - byPts.begin()) % byPts.size();
    consider(byPts[i]);
    consider(byPts[(i + byPts.size() - 1) % byPts.size()]);
  }
  if (best < 0) return std::numeric_limits<double>::quiet_NaN();
  const double away = double(bestDistance) / frameTicks;
  if (std::abs(away) > kMostFramesAway) return std::numeric_limits<double>::quiet_NaN();
  return best + away;
}

AudioOutcome MeasureAudioLevels(const std::string& path, const MediaIndex& index, AudioLevels* levels,
                                std::string* why) {
  levels->loudness.clear();
  levels->silent.clear();
  MediaInput input;
  if (!OpenMediaInput(path, index.stream, &input, why)) return AudioOutcome::Failed;
  AVFormatContext* format = input.format.get();
  const int audio = FirstAudioStream(format);
  if (audio < 0) {
    *why = "no audio stream";
    return AudioOutcome::NoAudio;
  }
  const AVStream* audioStream = format->streams[audio];
  const AVStream* videoStream = input.Stream();
  const bool numbered = NumbersPacketsOf(input);
  for (unsigned i = 0; i < format->nb_streams; ++i)
    format->streams[i]->discard = int(i) == audio ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

  DecoderState work;
  const AVCodec* codec = avcodec_find_decoder(audioStream->codecpar->codec_id);
  if (!codec) {
    *why = std::string("no decoder for ") + avcodec_get_name(audioStream->codecpar->codec_id);
    return AudioOutcome::Undecodable;
  }
  work.context.reset(avcodec_alloc_context3(codec));
  if (!work.context || !work.packet || !work.frame) {
    *why = "out of memory";
    return AudioOutcome::Failed;
  }
  AVCodecContext* ctx = work.context.get();
  int rc = avcodec_parameters_to_context(ctx, audioStream->codecpar);
  ctx->pkt_timebase = audioStream->time_base;
  ctx->thread_count = 1;
  if (rc >= 0) rc = avcodec_open2(ctx, codec, nullptr);
  if (rc < 0) {
    *why = std::string(codec->name) + ": " + AvErrorText(rc);
    return AudioOutcome::Undecodable;
  }
  levels->codec = codec->name;

  const AVRational videoBase = videoStream->time_base;
  const AVRational audioBase = audioStream->time_base;
  const bool sameBase = av_cmp_q(videoBase, audioBase) == 0;
  const double fps = double(index.rateNum) / double(index.rateDen);
  const double frameTicks = double(videoBase.den) / (double(videoBase.num) * fps);
  const bool byteLocal = std::strcmp(format->iformat->name, "mpegts") == 0;
  const AudioFramePlacer placer(index, frameTicks, byteLocal);
  // Numbered pictures carry no timestamps of their own: audio is placed by its time from the
  // start of the video stream.
  const double videoStart = videoStream->start_time == AV_NOPTS_VALUE ? 0.0 : double(videoStream->start_time) * av_q2d(videoBase);

  FrameSums sums(index.FrameCount());
  int64_t decoded = 0;
  int64_t nextPts = AV_NOPTS_VALUE;  // where the previous frame ended, for frames without a timestamp
  int64_t lastPos = -1;
  AVPacket* packet = work.packet.get();
  AVFrame* frame = work.frame.get();
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) >= 0) {
      int64_t pts = frame->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE) pts = nextPts;
      const int rate = frame->sample_rate > 0 ? frame->sample_rate : ctx->sample_rate;
      if (pts != AV_NOPTS_VALUE && rate > 0 && frame->nb_samples > 0) {
        ++decoded;
        nextPts = pts + av_rescale_q(frame->nb_samples, AVRational{1, rate}, audioBase);
        double start;
        if (numbered) {
          start = (double(pts) * av_q2d(audioBase) - videoStart) * fps;
        } else {
          const int64_t videoPts = sameBase ? pts : av_rescale_q(pts, audioBase, videoBase);
          start = placer.Place(frame->pkt_pos >= 0 ? frame->pkt_pos : lastPos, videoPts);
        }
        sums.Add(frame, start, double(rate) / fps);
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == audio && packet->size > 0) {
      // Packets the parser cuts out of one PES packet carry no position of their own.
      if (packet->pos >= 0) lastPos = packet->pos;
      // A damaged packet is refused or decodes to nothing: the frames it covered stay empty.
      if (avcodec_send_packet(ctx, packet) == AVERROR(EAGAIN)) {
        drain();
        (void)avcodec_send_packet(ctx, packet);
      }
      drain();
    }
    av_packet_unref(packet);
  }
  if (avcodec_send_packet(ctx, nullptr) >= 0) drain();
  if (decoded == 0) {
    *why = std::string(codec->name) + ": no packet decodes";
    return AudioOutcome::Undecodable;
  }

  const size_t frames = size_t(index.FrameCount());
  levels->loudness.assign(frames, kAudioFloorDb);
  levels->silent.assign(frames, 0);
  for (size_t n = 0; n < frames; ++n) {
    if (sums.samples[n] == 0) continue;
    const float db = MeanSquareToDb(sums.squares[n] / double(sums.samples[n]));
    levels->loudness[n] = db;
    levels->silent[n] = db <= kSilenceDb ? 1 : 0;
  }
  return AudioOutcome::Measured;
}
