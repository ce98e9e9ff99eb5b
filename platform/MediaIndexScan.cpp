// The scan that builds a media index: one demux-only pass over the recording, then the few
// decodes that find the pictures the decoder drops.
#include "platform/MediaIndexScan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "platform/MediaAv.h"
#include "platform/MediaSource.h"
#include "platform/TimestampTimeline.h"

namespace {

// One packet of the video stream as the scan sees it, in decode order.
struct ScanPacket {
  int64_t pos;
  int64_t dts;
  int64_t ptsId;
  int64_t time;
  int width;   // picture size the parser saw (0: unknown)
  int height;
  int pictType;  // AV_PICTURE_TYPE_* the parser saw
  uint64_t signature;
  int64_t seekPos;  // where to seek for it as a key
  bool hasPts;
  bool key;
  bool shown;  // the decoder outputs a picture for it
  bool corrupt;
  bool damaged;
};

// Prints "indexing x.ts: 45%" over itself, once the scan has taken more than a second.
class ScanProgress {
 public:
  ScanProgress(bool enabled, std::string name, int64_t total)
      : enabled(enabled), name(std::move(name)), total(total), start(std::chrono::steady_clock::now()) {}
  ~ScanProgress() {
    if (shown) {
      std::printf("\rindexing %s: 100%%\n", name.c_str());
      std::fflush(stdout);
    }
  }
  void Update(int64_t done) {
    if (!enabled || total <= 0) return;
    int percent = int(std::clamp<int64_t>(done * 100 / total, 0, 99));
    if (percent == last) return;
    if (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) return;
    shown = true;
    last = percent;
    std::printf("\rindexing %s: %d%%", name.c_str(), percent);
    std::fflush(stdout);
  }

 private:
  bool enabled;
  std::string name;
  int64_t total;
  std::chrono::steady_clock::time_point start;
  bool shown = false;
  int last = -1;
};

// Field-coded pictures reach the decoder as two packets, which the parser cuts from one PES
// packet, so both carry its byte position; the decoder outputs one frame for the pair, with the
// first field's position and timestamp. The second field shows nothing of its own and is no
// place to start decoding. (The parser's picture structure cannot tell the fields apart here:
// when it cuts two packets from one input, its state is that of the later one.)
void PairFields(std::vector<ScanPacket>& packets) {
  for (size_t i = 1; i < packets.size(); ++i) {
    ScanPacket& p = packets[i];
    const ScanPacket& before = packets[i - 1];
    if (p.pos >= 0 && p.pos == before.pos && before.shown) {
      p.shown = false;
      p.key = false;
    }
  }
}

// Demux-only pass: every packet of the stream with its key flag and timestamps. Second fields
// of field-coded pictures and packets marked for discarding produce no picture of their own.
bool ScanPackets(MediaPacketReader& reader, bool showProgress, const std::string& path, std::vector<ScanPacket>* out,
                 std::string* why) {
  MediaInput& input = reader.input;
  AVStream* st = input.Stream();
  const bool numbered = reader.NumbersPackets();
  const AVCodecID codec = reader.Parameters()->codec_id;
  const bool byteStream = !numbered && std::strcmp(input.format->iformat->name, "mpegts") == 0;
  TimestampTimeline timeline(st->pts_wrap_bits, st->time_base);
  ScanProgress progress(showProgress, std::filesystem::path(path).filename().string(), avio_size(input.format->pb));
  AvPacketPtr pkt(av_packet_alloc());
  bool fieldCoded = false;
  while (reader.Read(pkt.get()) >= 0) {
    ScanPacket p{};
    p.pos = pkt->pos;
    p.seekPos = pkt->pos;
    p.dts = pkt->dts == AV_NOPTS_VALUE ? MediaIndex::kNoPts : pkt->dts;
    p.ptsId = PtsIdOf(pkt->pts);
    // Numbered packets get their place from the picture types (OrderByPictureTypes).
    p.time = numbered ? 0 : timeline.Place(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts);
    p.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    p.shown = (pkt->flags & AV_PKT_FLAG_DISCARD) == 0;
    // In a transport stream every picture starts a PES packet of its own, whose position its
    // packet carries; what the parser cuts out between (data of another codec on the PID, read
    // as this one) is no picture.
    if (byteStream && p.pos < 0) p.shown = p.key = false;
    p.corrupt = (pkt->flags & AV_PKT_FLAG_CORRUPT) != 0;
    const AVCodecParserContext* parser = av_stream_get_parser(st);
    if (parser) {
      p.width = parser->width;
      p.height = parser->height;
      p.pictType = parser->pict_type;
    }
    if (numbered) {
      p.pictType = PictureTypeOf(codec, pkt->data, pkt->size);
      p.signature = PacketSignature(pkt.get());
      // The place to seek to for a numbered key: the latest position known at or before it.
      p.seekPos = p.pos >= 0 ? p.pos : out->empty() ? -1 : out->back().seekPos;
      if (p.seekPos < 0) p.key = false;
    }
    p.hasPts = pkt->pts != AV_NOPTS_VALUE;
    int structure = parser ? parser->picture_structure : AV_PICTURE_STRUCTURE_UNKNOWN;
    fieldCoded |= structure == AV_PICTURE_STRUCTURE_TOP_FIELD || structure == AV_PICTURE_STRUCTURE_BOTTOM_FIELD;
    out->push_back(p);
    if ((out->size() & 63) == 0) progress.Update(avio_tell(input.format->pb));
  }
  if (out->empty()) {
    *why = "no video frames";
    return false;
  }
  if (fieldCoded) PairFields(*out);
  return true;
}

// Without presentation timestamps for its reference pictures (AVI gives only B-pictures one),
// the display order of a stream with B-pictures follows from the picture types, as MPEG-1/2/4
// decoders reorder: a B-picture shows at once, an I- or P-picture when the next I- or P-picture
// arrives.
// Numbered packets (see MediaPacketReader) always take their order from the picture types.
void OrderByPictureTypes(std::vector<ScanPacket>& packets, bool numbered) {
  bool refWithoutPts = false, anyB = false;
  for (const ScanPacket& p : packets) {
    anyB |= p.pictType == AV_PICTURE_TYPE_B;
    refWithoutPts |= p.pictType != AV_PICTURE_TYPE_B && !p.hasPts;
  }
  if (!numbered && (!refWithoutPts || !anyB)) return;
  const int64_t base = packets[0].time;
  int64_t slot = 0;
  ScanPacket* held = nullptr;
  for (ScanPacket& p : packets) {
    if (!p.shown) {
      p.time = base + slot;
      continue;
    }
    if (p.pictType == AV_PICTURE_TYPE_B) {
      p.time = base + slot++;
      continue;
    }
    if (held) held->time = base + slot++;
    held = &p;
  }
  if (held) held->time = base + slot;
}

// Marks the pictures of a GOP that holds a corrupt packet as damaged, and with them the
// leading pictures of the next key, which refer to that GOP.
// A parser hands out a picture when the data of the next one arrives, so the demuxer's flag for
// lost data can land on the picture before the damaged one: both count as damaged.
void MarkDamage(std::vector<ScanPacket>& packets) {
  bool region = false, previousRegion = false, flaggedBefore = false;
  int64_t keyTime = INT64_MIN;
  for (ScanPacket& p : packets) {
    if (p.key) {
      previousRegion = region;
      region = false;
      keyTime = p.time;
    }
    if (p.corrupt || flaggedBefore) region = true;
    flaggedBefore = p.corrupt;
    p.damaged = region || (previousRegion && p.time < keyTime);
  }
}

size_t KeyAtOrAfter(const std::vector<ScanPacket>& packets, size_t from) {
  while (from < packets.size() && !packets[from].key) ++from;
  return from;
}

MediaKeyEntry KeyOf(const ScanPacket& p) { return MediaKeyEntry{p.seekPos, p.dts, p.ptsId, p.time, 0, p.signature}; }

// The decoder drops some pictures it cannot show: those of a GOP cut at the recording's start,
// and the picture it still holds when the stream switches to another picture size. Decodes the
// packets [first, end) from the key `first` and unmarks the pictures of that range which the
// decoder never outputs (except leading pictures of `first`, which are not decodable from it).
// The first picture seen gives the frame size when size is given.
bool VerifyWindow(const std::string& path, int stream, bool byBytes, std::vector<ScanPacket>& packets, size_t first,
                  size_t end, int* width, int* height, std::string* why) {
  MediaPacketReader reader;
  if (!reader.Open(path, stream, why)) return false;
  AvCodecPtr dec = OpenVideoDecoder(reader.input, 1, why, reader.Parameters());
  if (!dec) return false;
  AvPacketPtr pkt(av_packet_alloc());
  AvFramePtr frame(av_frame_alloc());
  bool havePacket = first != 0;
  if (havePacket && !reader.SeekToKey(KeyOf(packets[first]), byBytes, pkt.get())) {
    *why = "cannot seek in the file";
    return false;
  }
  // Pictures leave the decoder a few packets after their own (at most the reorder depth of 16
  // pictures, two packets each for field pictures); this many more are sent.
  const size_t tail = 34;
  std::set<std::pair<int64_t, int64_t>> seen;
  bool draining = false;
  for (size_t sent = first; sent < end + tail;) {
    int rc = avcodec_receive_frame(dec.get(), frame.get());
    if (rc >= 0) {
      if (width && *width == 0) {
        *width = frame->width;
        *height = frame->height;
      }
      seen.emplace(reader.NumbersPackets() ? -1 : frame->pkt_pos, PtsIdOf(frame->pts));
      continue;
    }
    if (rc != AVERROR(EAGAIN) || draining) break;
    if (!havePacket && reader.Read(pkt.get()) < 0) {
      draining = true;
      avcodec_send_packet(dec.get(), nullptr);
      continue;
    }
    havePacket = false;
    ++sent;
    avcodec_send_packet(dec.get(), pkt.get());
    av_packet_unref(pkt.get());
  }
  if (width && *width == 0) {
    *why = "no decodable video frame";
    return false;
  }
  const int64_t keyTime = first == 0 ? INT64_MIN : packets[first].time;
  for (size_t i = first; i < end && i < packets.size(); ++i) {
    ScanPacket& p = packets[i];
    if (p.shown && p.time >= keyTime && !seen.count({reader.NumbersPackets() ? -1 : p.pos, p.ptsId})) p.shown = false;
  }
  return true;
}

// Checks the start of the recording and every change of the picture size.
bool VerifyDroppedPictures(const std::string& path, const MediaIndex& index, std::vector<ScanPacket>& packets,
                           int* width, int* height, std::string* why) {
  // Dropped pictures lie before the first key, or follow a key in decode order but show before
  // it (leading pictures); a stretch of packets after the key covers them.
  const size_t n = packets.size(), stretch = 32;
  size_t end = KeyAtOrAfter(packets, 1) + stretch;
  if (!VerifyWindow(path, index.stream, index.seekByBytes, packets, 0, std::min(end, n), width, height, why))
    return false;
  int w = 0, h = 0;
  size_t lastKey = 0;
  for (size_t i = 0; i < n; ++i) {
    const ScanPacket& p = packets[i];
    bool changed = p.width > 0 && p.height > 0 && w > 0 && (p.width != w || p.height != h);
    if (p.width > 0 && p.height > 0) w = p.width, h = p.height;
    if (changed) {
      size_t from = packets[lastKey].key ? lastKey : 0;
      size_t to = KeyAtOrAfter(packets, i) + stretch;
      if (!VerifyWindow(path, index.stream, index.seekByBytes, packets, from, std::min(to, n), nullptr, nullptr, why))
        return false;
    }
    if (p.key) lastKey = i;
  }
  return true;
}

// The rate at which the frames follow each other. The stream's own figure is kept when the
// timestamps agree with it; soft telecine makes demuxers report the display rate (30000/1001)
// of a 24000/1001 stream, and then the rate the timestamps show is taken, rounded to a common
// rate when one is near.
AVRational PickRate(const AVStream* st, const std::vector<int64_t>& times, int64_t jumpLimit,
                    const AVFormatContext* format) {
  static const AVRational kCommon[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                       {50, 1}, {60000, 1001}, {60, 1}, {15, 1}, {12, 1}};
  AVRational stream = st->avg_frame_rate;
  if (stream.num <= 0 || stream.den <= 0) stream = st->r_frame_rate;
  // Headers store rates such as 1000000/66667 or 2997/125: a common rate that near is meant.
  for (AVRational r : kCommon)
    if (stream.num > 0 && stream.den > 0 && std::abs(av_q2d(stream) / av_q2d(r) - 1.0) < 1e-4) stream = r;
  // An AVI stream's rate is its sample rate, the rate of the file's frames; empty samples (null
  // frames) leave gaps in the timestamps of the pictures that the decoder outputs.
  const char* name = format && format->iformat ? format->iformat->name : "";
  if (std::strcmp(name, "avi") == 0 && stream.num > 0 && stream.den > 0) return stream;
  // Mean step between neighbouring frames, leaving out jumps and the gaps of lost pictures.
  std::vector<int64_t> deltas;
  deltas.reserve(times.size());
  for (size_t i = 1; i < times.size(); ++i)
    if (int64_t d = times[i] - times[i - 1]; d > 0 && d < jumpLimit) deltas.push_back(d);
  int64_t steps = 0, span = 0;
  if (!deltas.empty()) {
    std::vector<int64_t> sorted = deltas;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const int64_t median = sorted[sorted.size() / 2];
    for (int64_t d : deltas)
      if (d * 4 <= median * 7) ++steps, span += d;
  }
  if (steps < 8) return stream.num > 0 && stream.den > 0 ? stream : AVRational{25, 1};
  double measured = double(steps) / (double(span) * av_q2d(st->time_base));
  auto near = [&](AVRational r) { return std::abs(av_q2d(r) / measured - 1.0) < 0.01; };
  if (stream.num > 0 && stream.den > 0 && near(stream)) return stream;
  for (AVRational r : kCommon)
    if (near(r)) return r;
  return av_d2q(measured, 100000);
}

// What identifies the recording besides its size and time: its streams.
void NoteStreams(MediaIndex& index, const MediaInput& input) {
  const AVCodecParameters* par = input.Stream()->codecpar;
  index.streamCount = int(input.format->nb_streams);
  index.codecId = int(par->codec_id);
  index.streamWidth = par->width;
  index.streamHeight = par->height;
}

}  // namespace

std::shared_ptr<MediaIndex> ScanMediaIndex(const std::string& path, const MediaSourceOptions& options, std::string* why) {
  auto index = std::make_shared<MediaIndex>();
  if (!MediaFileStamp(path, &index->fileSize, &index->fileTimeNs)) {
    *why = std::strerror(errno);
    return nullptr;
  }
  index->contentHash = MediaContentHash(path);
  MediaPacketReader reader;
  if (!reader.Open(path, -1, why)) return nullptr;
  MediaInput& input = reader.input;
  index->stream = input.stream;
  index->seekByBytes = SeeksByBytes(input.format.get());
  NoteStreams(*index, input);

  std::vector<ScanPacket> packets;
  if (!ScanPackets(reader, options.showProgress, path, &packets, why)) return nullptr;
  index->packetCount = int64_t(packets.size());

  OrderByPictureTypes(packets, reader.NumbersPackets());
  MarkDamage(packets);
  if (!VerifyDroppedPictures(path, *index, packets, &index->width, &index->height, why)) return nullptr;

  // Display order: shown pictures sorted by their timeline place, decode order among equals.
  std::vector<int32_t> order;
  order.reserve(packets.size());
  for (size_t i = 0; i < packets.size(); ++i)
    if (packets[i].shown) order.push_back(int32_t(i));
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return packets[a].time < packets[b].time; });
  if (order.empty()) {
    *why = "no video frames";
    return nullptr;
  }
  if (order.size() > size_t(INT32_MAX)) {
    *why = "too many frames";
    return nullptr;
  }
  index->frames.reserve(order.size());
  std::vector<int64_t> times;
  times.reserve(order.size());
  for (int32_t i : order) {
    const ScanPacket& p = packets[size_t(i)];
    index->frames.push_back(MediaFrameEntry{p.pos, p.ptsId, p.time, p.damaged});
    times.push_back(p.time);
  }
  // Numbered packets have places, not times: the stream's own rate holds.
  AVRational rate = PickRate(input.Stream(), reader.NumbersPackets() ? std::vector<int64_t>{} : times,
                             TimestampTimeline(0, input.Stream()->time_base).JumpLimit(), input.format.get());
  av_reduce(&index->rateNum, &index->rateDen, rate.num, rate.den, INT32_MAX);

  for (size_t i = 0; i < packets.size(); ++i) {
    const ScanPacket& p = packets[i];
    if (i != 0 && !p.key) continue;
    MediaKeyEntry k{p.seekPos, p.dts, p.ptsId, i == 0 ? INT64_MIN : p.time, 0, p.signature};
    if (i != 0) {
      auto it = std::lower_bound(index->frames.begin(), index->frames.end(), p.time,
                                 [](const MediaFrameEntry& f, int64_t t) { return f.time < t; });
      k.firstFrame = std::max(index->keys.back().firstFrame, int32_t(it - index->frames.begin()));
    }
    index->keys.push_back(k);
  }
  index->Finish();
  return index;
}
