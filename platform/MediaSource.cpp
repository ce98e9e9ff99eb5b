#include "platform/MediaSource.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "mediatypes/tzColorType.h"
#include "platform/MediaAv.h"
#include "platform/MediaIndex.h"
#include "platform/MediaPicture.h"
#include "platform/StoodInFrames.h"

namespace {

std::atomic<int64_t> picturesDecoded{0};
std::atomic<int64_t> keySeeks{0};

class MediaClip final : public Clip {
 public:
  MediaClip(std::string path, MediaIndexPtr index, MediaPacketReader reader, AvCodecPtr decoder, int threads)
      : path(std::move(path)),
        threads(threads),
        index(std::move(index)),
        reader(std::move(reader)),
        decoder(std::move(decoder)),
        packet(av_packet_alloc()),
        frame(av_frame_alloc()),
        pending(av_frame_alloc()),
        below(av_frame_alloc()),
        shown(av_frame_alloc()),
        converter(this->index->width, this->index->height) {
    info.width = this->index->width;
    info.height = this->index->height;
    info.colorType = 5;
    info.frameCount = this->index->FrameCount();
    info.rateNum = this->index->rateNum;
    info.rateDen = this->index->rateDen;
    PlanRepeats();
  }

  bool Valid() const { return packet && frame && pending && below && shown; }
  const ClipInfo& Info() const override { return info; }
  const MediaIndexPtr& Index() const { return index; }
  const std::string& Path() const { return path; }

  bool GetFrame(int n, uint8_t* dst) override {
    n = std::clamp(n, 0, info.frameCount - 1);
    if (n != pictureFrame && !Produce(n)) return false;
    if (holding) return converter.Convert(shown.get(), dst);
    std::copy(picture.begin(), picture.end(), dst);
    return true;
  }

  const uint8_t* FrameInPlace(int n) override {
    n = std::clamp(n, 0, info.frameCount - 1);
    if (n != pictureFrame) Produce(n);  // a failed read leaves the picture as it was
    if (holding) {
      converter.Convert(shown.get(), Picture());
      GiveBack();
    }
    return Picture();
  }

  PlaneView LumaInPlace(int n) override {
    n = std::clamp(n, 0, info.frameCount - 1);
    if (n != pictureFrame) Produce(n);  // a failed read leaves the picture as it was
    if (holding) return {shown->data[0], shown->linesize[0]};
    return {Picture(), info.width};
  }

  ChromaView ChromaInPlace(int n) override {
    n = std::clamp(n, 0, info.frameCount - 1);
    if (n != pictureFrame) Produce(n);  // a failed read leaves the picture as it was
    if (!holding) {
      if (info.colorType != tzColorType::YV12) return {};
      return PlainYv12Chroma(Picture(), info.width, info.height);
    }
    const AVFrame* f = shown.get();
    int w = 0, h = 0;
    switch (f->format) {
      case AV_PIX_FMT_YUV420P:
      case AV_PIX_FMT_YUVJ420P: w = (f->width + 1) / 2, h = (f->height + 1) / 2; break;
      case AV_PIX_FMT_YUV422P:
      case AV_PIX_FMT_YUVJ422P: w = (f->width + 1) / 2, h = f->height; break;
      case AV_PIX_FMT_YUV444P:
      case AV_PIX_FMT_YUVJ444P: w = f->width, h = f->height; break;
      default: return {};  // grey, or chroma interleaved in one plane
    }
    if (!f->data[1] || !f->data[2]) return {};
    return {{f->data[1], f->linesize[1]}, {f->data[2], f->linesize[2]}, w, h};
  }

  // The first frame each key produces, for the keys a seek can reach (a key of unknown
  // place is reached only by decoding through the packets before it).
  std::vector<int32_t> KeyFrames() const override {
    std::vector<int32_t> frames;
    const auto& keys = index->keys;
    for (size_t k = 0; k < keys.size(); ++k) {
      const int32_t f = keys[k].firstFrame;
      if ((k == 0 || keys[k].pos >= 0) && f < info.frameCount && (frames.empty() || f > frames.back()))
        frames.push_back(f);
    }
    return frames;
  }

 private:
  static constexpr int kEnd = -1;
  static constexpr int kUnknown = -2;
  static constexpr int kNotRepeated = -1;
  static constexpr int kBlack = -2;
  // Fresh starts tried for one frame: its own key and the two before it.
  static constexpr int kKeyRetries = 3;
  // Packets sent past the place of the frame looked for before it is given up: two per picture
  // (field pairs) for a reorder depth of 16, and as many again for frame threads.
  static constexpr int kPastTargetPackets = 128;

  // Damaged pictures (their data was lost in transmission, or they refer to such a picture)
  // repeat the latest intact picture before them, or the first one after them at the start.
  void PlanRepeats() {
    const auto& frames = index->frames;
    repeatOf.assign(frames.size(), kNotRepeated);
    int intact = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (!frames[i].damaged) intact = int(i);
      else repeatOf[i] = intact >= 0 ? intact : kBlack;
    }
    int next = kBlack;
    for (size_t i = frames.size(); i-- > 0;) {
      if (!frames[i].damaged) next = int(i);
      else if (repeatOf[i] == kBlack) repeatOf[i] = next;
    }
  }

  // The plain frame, allocated at first use: readers of luma alone read the decoder's picture.
  uint8_t* Picture() {
    if (picture.empty()) picture.resize(ClipFrameSize(info));
    return picture.data();
  }

  // The decoder's picture of the frame shown goes back to its pool.
  void GiveBack() {
    av_frame_unref(shown.get());
    holding = false;
  }

  // Shows the decoder's picture `from` as frame n: it stays the decoder's until the next read.
  void Show(AVFrame* from, int n) {
    GiveBack();
    av_frame_move_ref(shown.get(), from);
    holding = true;
    pictureFrame = n;
  }

  // Frame n from the decoder's picture `from`: held where a reader may read its luma in place,
  // else converted into `picture`. The picture goes back to the decoder in either case.
  bool Take(AVFrame* from, int n) {
    if (converter.CopiesLuma(from)) {
      Show(from, n);
      return true;
    }
    const bool converted = converter.Convert(from, Picture());
    av_frame_unref(from);
    if (!converted) return false;
    GiveBack();
    pictureFrame = n;
    return true;
  }

  // Puts frame n into `picture` or `shown`. When that fails, the frame shown before stays.
  bool Produce(int n) {
    const int before = pictureFrame;
    if (ProduceOrLose(n)) return true;
    // The picture of the frame before went back to the decoder before decoding; a second
    // decode brings it back (the same picture: each decode starts afresh from a key).
    if (pictureFrame < 0 && before >= 0 && !restoring) {
      restoring = true;
      ProduceOrLose(before);
      restoring = false;
    }
    return false;
  }

  bool ProduceOrLose(int n) {
    int source = repeatOf[size_t(n)];
    if (source != kNotRepeated) NoteStoodInFrame(path, n, info.frameCount);
    if (source == kBlack) return Black(n);
    if (source != kNotRepeated) n = source;  // known undecodable: the picture it repeats
    if (n == pictureFrame) return true;
    if (Decode(n)) return true;
    NoteStoodInFrame(path, n, info.frameCount);
    // Undecodable: repeat the latest earlier picture the last attempt produced. So do the
    // later frames that the attempt showed to be undecodable too, so that a long stretch the
    // decoder cannot read costs its packets a few times, not a few thousand packets per frame.
    const int repeat = belowNumber >= 0 ? belowNumber : kBlack;
    MarkUndecodable(n, repeat);
    if (repeat == kBlack) return Black(n);
    belowNumber = -1;
    return Take(below.get(), n);
  }

  // Where a packet or frame lies in the file, for comparing the two: its byte position, or its
  // number where packets are numbered (-1: unknown).
  int64_t PlaceOf(const AVPacket* p) const { return reader.NumbersPackets() ? p->pts : p->pos; }
  int64_t PlaceOf(const MediaFrameEntry& f) const { return reader.NumbersPackets() ? f.ptsId : f.pos; }

  // After the last attempt for frame n failed: the frames before a later picture that came out
  // are undecodable; when the attempt sent its whole packet budget or the rest of the file
  // without that, so is every later frame whose packet went in.
  void MarkUndecodable(int n, int repeat) {
    auto mark = [&](int m) {
      if (repeatOf[size_t(m)] == kNotRepeated) repeatOf[size_t(m)] = repeat;
    };
    repeatOf[size_t(n)] = repeat;
    if (pendingNumber > n) {
      for (int m = n + 1; m < pendingNumber; ++m) mark(m);
      return;
    }
    if (!budgetSpent && !draining) return;
    // Frames of unknown place: those that would have come out after n from the keys the
    // attempt went through, up to the first key it did not reach (keys of unknown place cannot
    // be sought to, so decoding reaches them only through the same packets).
    const auto& keys = index->keys;
    size_t k = size_t(index->SeekKeyFor(n)) + 1;
    while (k < keys.size() && (keys[k].firstFrame <= n || keys[k].pos < 0 ||
                               (!reader.NumbersPackets() && keys[k].pos <= lastSentPlace)))
      ++k;
    const int groupEnd = k < keys.size() ? keys[k].firstFrame : info.frameCount;
    for (int m = n + 1; m < info.frameCount; ++m) {
      const int64_t place = PlaceOf(index->frames[size_t(m)]);
      if (place < 0 ? m < groupEnd
                    : firstSentPlace >= 0 && place >= firstSentPlace && (draining || place <= lastSentPlace))
        mark(m);
    }
  }

  bool Black(int n) {
    GiveBack();
    FillBlackYv12(info.width, info.height, Picture());
    pictureFrame = n;
    return true;
  }

  // Decodes frame n: on from the current place when no key lies between, else from the key
  // before it, and again from earlier keys when n was passed without being seen.
  bool Decode(int n) {
    // The picture shown goes back to the decoder's pool before the decoder needs one more.
    if (holding) {
      GiveBack();
      pictureFrame = -1;
    }
    const int key = index->SeekKeyFor(n);
    const int keyFrame = index->keys[size_t(key)].firstFrame;
    if (active && lastOutput < n && lastOutput + 1 >= keyFrame) {
      if (DecodeUntil(n, lastOutput + 1)) return true;
    }
    for (int k = key, tries = 0; k >= 0 && tries < kKeyRetries; --k, ++tries) {
      if (!Seek(k)) continue;
      if (DecodeUntil(n, index->keys[size_t(k)].firstFrame)) return true;
      if (pendingNumber <= n) break;  // nothing after n came out: an earlier start cannot help
    }
    return false;
  }

  // Pulls pictures until frame n appears (true) or a later frame or the end shows it will not.
  bool DecodeUntil(int n, int fromFrame) {
    belowNumber = -1;
    budgetSpent = false;
    firstSentPlace = lastSentPlace = -1;
    targetPlace = PlaceOf(index->frames[size_t(n)]);
    sentPastTarget = 0;
    const int64_t budget = 2 * int64_t(std::max(0, n - fromFrame)) + 2000;
    const int64_t limit = packetsSent + budget;
    for (;;) {
      int f = NextOutput(limit);
      if (f == kEnd) break;
      if (f == kUnknown) continue;
      if (f == n) {
        lastOutput = n;
        // The decoder's pictures go back to its pool by the next read: a picture held while
        // the next frame is decoded would make the pool allocate one more.
        av_frame_unref(below.get());
        belowNumber = -1;
        return Take(frame.get(), n);
      }
      if (f > n) {
        av_frame_unref(pending.get());
        av_frame_move_ref(pending.get(), frame.get());
        pendingNumber = f;
        lastOutput = f - 1;
        return false;
      }
      lastOutput = std::max(lastOutput, f);
      if (f > belowNumber) {
        belowNumber = f;
        av_frame_unref(below.get());
        av_frame_move_ref(below.get(), frame.get());
      }
    }
    active = false;
    return false;
  }

  // The frame number of the next picture out of the decoder (in `frame`), kUnknown for a
  // picture the index does not know, kEnd when the stream is exhausted or more than `limit`
  // packets have gone in (long undecodable stretches must not turn a read into a file scan).
  int NextOutput(int64_t limit) {
    if (pendingNumber >= 0) {
      av_frame_unref(frame.get());
      av_frame_move_ref(frame.get(), pending.get());
      int f = pendingNumber;
      pendingNumber = -1;
      return f;
    }
    if (!active) return kEnd;
    for (;;) {
      int rc = avcodec_receive_frame(decoder.get(), frame.get());
      if (rc >= 0) {
        picturesDecoded.fetch_add(1, std::memory_order_relaxed);
        int f = reader.NumbersPackets() ? index->FindNumbered(PtsIdOf(frame->pts))
                                        : index->FindFrame(frame->pkt_pos, PtsIdOf(frame->pts));
        return f < 0 ? kUnknown : f;
      }
      if (rc != AVERROR(EAGAIN) || draining) {
        active = false;
        return kEnd;
      }
      // (Where the frame's place is known, passing it bounds the attempt instead.)
      if (packetsSent > limit && targetPlace < 0) {
        budgetSpent = true;
        return kEnd;
      }
      if (havePacket) {
        havePacket = false;
      } else {
        rc = reader.Read(packet.get());
        if (rc < 0) {
          draining = true;
          avcodec_send_packet(decoder.get(), nullptr);
          continue;
        }
      }
      ++packetsSent;
      const int64_t place = PlaceOf(packet.get());
      avcodec_send_packet(decoder.get(), packet.get());  // the decoder skips what it cannot read
      av_packet_unref(packet.get());
      if (place >= 0) {
        if (firstSentPlace < 0) firstSentPlace = place;
        lastSentPlace = place;
        // A picture leaves the decoder within its reorder depth (and one picture per frame
        // thread) after its own packet: well past that, it is not coming.
        if (targetPlace >= 0 && place > targetPlace && ++sentPastTarget > kPastTargetPackets) {
          budgetSpent = true;
          return kEnd;
        }
      }
    }
  }

  // Positions the reader on key k (its packet waits in `packet`) with a new decoder. A flushed
  // decoder keeps state that damaged input left behind (parameter sets, reorder depth; with
  // frame threads even pictures before the damage came out different after a flush), and the
  // picture of a frame must not depend on what was decoded before its key.
  bool Seek(int k) {
    av_frame_unref(pending.get());
    pendingNumber = -1;
    draining = false;
    active = false;
    havePacket = false;
    lastOutput = -1;
    std::string why;
    AvCodecPtr fresh = OpenVideoDecoder(reader.input, threads, &why, reader.Parameters());
    if (!fresh) return false;
    decoder = std::move(fresh);
    if (!reader.SeekToKey(index->keys[size_t(k)], index->seekByBytes, packet.get())) return false;
    keySeeks.fetch_add(1, std::memory_order_relaxed);
    active = havePacket = true;
    return true;
  }

  std::string path;  // the file, for the report of frames stood in for
  int threads;
  MediaIndexPtr index;
  MediaPacketReader reader;
  AvCodecPtr decoder;
  AvPacketPtr packet;
  AvFramePtr frame;
  AvFramePtr pending;  // a picture pulled ahead of the frame that was asked for
  AvFramePtr below;    // the latest picture before the frame being decoded
  AvFramePtr shown;    // the decoder's picture of pictureFrame while `holding`
  MediaPictureConverter converter;
  ClipInfo info;
  std::vector<int> repeatOf;  // per frame: the frame whose picture it repeats
  std::vector<uint8_t> picture;  // pictureFrame as a plain frame, unless `holding`
  int pictureFrame = -1;
  bool holding = false;
  bool restoring = false;
  int pendingNumber = -1;
  int belowNumber = -1;
  int lastOutput = -1;
  bool active = false;
  bool draining = false;
  bool havePacket = false;
  bool budgetSpent = false;  // the last DecodeUntil stopped at its packet budget
  int64_t targetPlace = -1;     // PlaceOf the frame DecodeUntil looks for
  int sentPastTarget = 0;       // packets it sent after that place
  int64_t firstSentPlace = -1;  // PlaceOf the first and the latest packet the last
  int64_t lastSentPlace = -1;   // DecodeUntil sent (-1: none known)
  int64_t packetsSent = 0;
};

}  // namespace

ClipPtr OpenMediaClip(const std::string& path, const MediaSourceOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> ClipPtr {
    if (error) *error = "FFMpegSource: cannot open '" + path + "': " + why;
    return nullptr;
  };
  MediaIndexPtr index = options.index;
  if (index && !index->Matches(path)) index = nullptr;
  if (!index) {
    std::string indexError;
    index = LoadOrBuildMediaIndex(path, options, &indexError);
    if (!index) {
      if (error) *error = indexError;
      return nullptr;
    }
  }
  std::string why;
  MediaPacketReader reader;
  if (!reader.Open(path, index->stream, &why)) return fail(why);
  AvCodecPtr decoder = OpenVideoDecoder(reader.input, options.decoderThreads, &why, reader.Parameters());
  if (!decoder) return fail(why);
  auto clip = std::make_shared<MediaClip>(path, index, std::move(reader), std::move(decoder), options.decoderThreads);
  if (!clip->Valid()) return fail("out of memory");
  return clip;
}

std::shared_ptr<const MediaIndex> MediaClipIndex(const Clip& clip) {
  if (auto* media = dynamic_cast<const MediaClip*>(&clip)) return media->Index();
  return nullptr;
}

std::string MediaClipCodecName(const Clip& clip) {
  const std::shared_ptr<const MediaIndex> index = MediaClipIndex(clip);
  return index ? avcodec_get_name(AVCodecID(index->codecId)) : std::string();
}

std::string MediaClipPath(const Clip& clip) {
  if (auto* media = dynamic_cast<const MediaClip*>(&clip)) return media->Path();
  return {};
}

MediaDecodeCounts MediaDecodeTotals() {
  return {picturesDecoded.load(std::memory_order_relaxed), keySeeks.load(std::memory_order_relaxed)};
}
