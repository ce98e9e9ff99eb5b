#include "platform/MediaIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/AvError.h"
#include "platform/MediaAv.h"
#include "platform/MediaSource.h"

namespace {

bool FileStamp(const std::string& path, int64_t* size, int64_t* timeNs) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  *size = int64_t(st.st_size);
  *timeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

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

// Maps raw timestamps onto one monotonic timeline: undoes the wrap of timestamps narrower than
// 64 bits, and closes jumps (a channel splice resets its clock) by continuing right after the
// latest time seen, so display order stays the order of the timeline.
class Timeline {
 public:
  // Reordering moves a picture's timestamp by well under a second from its decode-order
  // neighbour; a larger step is a jump. The gap left after a jump is as large, so reordered
  // pictures of the new part never sort among those of the old one.
  Timeline(int wrapBits, AVRational timeBase) : wrapBits(wrapBits) {
    jumpLimit = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, timeBase));
    gap = jumpLimit;
  }
  int64_t JumpLimit() const { return jumpLimit; }
  int64_t Place(int64_t raw) {
    if (raw == AV_NOPTS_VALUE) return started ? latest : 0;
    if (!started) {
      started = true;
      previousRaw = raw;
      previous = latest = raw;
      return raw;
    }
    int64_t delta = raw - previousRaw;
    if (wrapBits > 0 && wrapBits < 63) {
      int64_t period = int64_t(1) << wrapBits;
      delta = ((delta % period) + period) % period;
      if (delta >= period / 2) delta -= period;
    }
    int64_t t = previous + delta;
    if (delta > jumpLimit || delta < -jumpLimit) t = latest + gap;
    previousRaw = raw;
    previous = t;
    latest = std::max(latest, t);
    return t;
  }

 private:
  int wrapBits;
  int64_t jumpLimit;
  int64_t gap;
  bool started = false;
  int64_t previousRaw = 0;
  int64_t previous = 0;
  int64_t latest = 0;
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
  Timeline timeline(st->pts_wrap_bits, st->time_base);
  ScanProgress progress(showProgress, FileName(path), avio_size(input.format->pb));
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

std::shared_ptr<MediaIndex> BuildIndex(const std::string& path, const MediaSourceOptions& options, std::string* why) {
  auto index = std::make_shared<MediaIndex>();
  if (!FileStamp(path, &index->fileSize, &index->fileTimeNs)) {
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
                             Timeline(0, input.Stream()->time_base).JumpLimit(), input.format.get());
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

// FNV-1a over the index file's bytes, to reject damaged files.
uint64_t Checksum(const char* data, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ uint8_t(data[i])) * 1099511628211ull;
  return h;
}

const char kMagic[8] = {'V', 'T', 'I', 'N', 'D', 'E', 'X', '\n'};
// Fields of the header after the magic, before the frames.
constexpr size_t kHeaderFields = 17;
constexpr size_t kFrameBytes = 4 * 8, kKeyBytes = 6 * 8;

class Writer {
 public:
  void Put(const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); }
  void I64(int64_t v) { Put(&v, sizeof v); }
  std::string bytes;
};

class Reader {
 public:
  Reader(const std::string& b) : bytes(b) {}
  bool I64(int64_t* v) {
    if (at + sizeof *v > bytes.size()) return false;
    std::memcpy(v, bytes.data() + at, sizeof *v);
    at += sizeof *v;
    return true;
  }
  const std::string& bytes;
  size_t at = 0;
};

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd(fd) {}
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd; }
  int Release() { return std::exchange(fd, -1); }

 private:
  int fd;
};

// The fewest bytes of the file a packet of the video stream takes: a TS packet of 188 bytes
// starts at most one PES packet, which holds at most the two fields of one picture.
int64_t MinBytesPerPacket(const AVFormatContext* format) {
  const char* name = format->iformat ? format->iformat->name : "";
  return std::strcmp(name, "mpegts") == 0 ? 188 / 2 : 4;
}

// Whether an index read from a file is consistent in itself and with the size of the file it
// names: nothing in it may claim more than a file of that size can hold.
bool Sane(const MediaIndex& ix) {
  if (ix.frames.empty() || ix.keys.empty() || ix.fileSize <= 0 || ix.stream < 0 || ix.stream >= ix.streamCount ||
      ix.streamWidth <= 0 || ix.streamHeight <= 0 || ix.width != ix.streamWidth || ix.height != ix.streamHeight ||
      ix.width > 16384 || ix.height > 16384 || ix.rateNum <= 0 || ix.rateDen <= 0 || ix.keys[0].firstFrame != 0)
    return false;
  const int64_t frames = ix.FrameCount();
  if (ix.packetCount < frames || ix.packetCount < int64_t(ix.keys.size()) || ix.packetCount > ix.fileSize / 4)
    return false;
  for (size_t i = 0; i < ix.frames.size(); ++i) {
    const MediaFrameEntry& f = ix.frames[i];
    if (f.pos < -1 || f.pos >= ix.fileSize || (i > 0 && f.time < ix.frames[i - 1].time)) return false;
  }
  for (size_t i = 0; i < ix.keys.size(); ++i) {
    const MediaKeyEntry& k = ix.keys[i];
    if (k.pos < -1 || k.pos >= ix.fileSize || k.firstFrame > frames) return false;
    if (i == 0) continue;
    if (k.firstFrame < ix.keys[i - 1].firstFrame) return false;
    // Where seeking goes by byte position, the keys follow each other in the file.
    if (ix.seekByBytes && k.pos <= ix.keys[i - 1].pos) return false;
  }
  return true;
}

// Whether the recording has the streams the index names, and holds the pictures the index
// gives a few of its GOPs (the last one among them): every GOP checked starts with its key
// packet where the index puts it, and has at least as many packets as the index has pictures
// for it. Reading those GOPs costs a few seeks, far less than indexing the file again.
bool FitsRecording(const MediaIndex& ix, const std::string& path) {
  MediaPacketReader reader;
  std::string why;
  if (!reader.Open(path, -1, &why)) return false;
  const AVFormatContext* format = reader.input.format.get();
  const AVCodecParameters* par = reader.input.Stream()->codecpar;
  if (reader.input.stream != ix.stream || int(format->nb_streams) != ix.streamCount ||
      int(par->codec_id) != ix.codecId || par->width != ix.streamWidth || par->height != ix.streamHeight ||
      SeeksByBytes(format) != ix.seekByBytes || ix.packetCount > ix.fileSize / MinBytesPerPacket(format))
    return false;

  // Pictures of a GOP can come from the leading packets of the next one (at most the reorder
  // depth of 16 pictures, two packets each for field pictures).
  const int64_t slack = 34;
  const size_t keys = ix.keys.size(), samples = std::min<size_t>(keys, 8);
  AvPacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  for (size_t j = 0; j < samples; ++j) {
    const size_t k = samples == 1 ? 0 : j * (keys - 1) / (samples - 1);
    const MediaKeyEntry* next = k + 1 < keys ? &ix.keys[k + 1] : nullptr;
    const int64_t pictures = (next ? next->firstFrame : ix.FrameCount()) - ix.keys[k].firstFrame;
    if (!reader.SeekToKey(ix.keys[k], ix.seekByBytes, packet.get())) return false;
    for (int64_t packets = 1; packets + slack < pictures; ++packets) {
      if (reader.Read(packet.get()) < 0) return false;
      if (next && packet->pos == next->pos && PtsIdOf(packet->pts) == next->ptsId) return false;
    }
  }
  return true;
}

// Writes all of `bytes` to fd.
}  // namespace

int MediaIndex::SeekKeyFor(int n) const {
  auto it = std::upper_bound(keys.begin(), keys.end(), n,
                             [](int v, const MediaKeyEntry& k) { return v < k.firstFrame; });
  return std::max(0, int(it - keys.begin()) - 1);
}

void MediaIndex::Finish() {
  byIdentity.resize(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) byIdentity[i] = int32_t(i);
  std::stable_sort(byIdentity.begin(), byIdentity.end(), [&](int32_t a, int32_t b) {
    const MediaFrameEntry &x = frames[size_t(a)], &y = frames[size_t(b)];
    return x.pos != y.pos ? x.pos < y.pos : x.ptsId < y.ptsId;
  });
  byPtsId = byIdentity;
  std::stable_sort(byPtsId.begin(), byPtsId.end(),
                   [&](int32_t a, int32_t b) { return frames[size_t(a)].ptsId < frames[size_t(b)].ptsId; });
}

int MediaIndex::FindNumbered(int64_t ptsId) const {
  auto it = std::lower_bound(byPtsId.begin(), byPtsId.end(), ptsId,
                             [&](int32_t i, int64_t id) { return frames[size_t(i)].ptsId < id; });
  return it != byPtsId.end() && frames[size_t(*it)].ptsId == ptsId ? *it : -1;
}

int MediaIndex::FindFrame(int64_t pos, int64_t ptsId) const {
  auto it = std::lower_bound(byIdentity.begin(), byIdentity.end(), std::make_pair(pos, ptsId),
                             [&](int32_t i, const std::pair<int64_t, int64_t>& id) {
                               const MediaFrameEntry& f = frames[size_t(i)];
                               return f.pos != id.first ? f.pos < id.first : f.ptsId < id.second;
                             });
  if (it == byIdentity.end()) return -1;
  const MediaFrameEntry& f = frames[size_t(*it)];
  return f.pos == pos && f.ptsId == ptsId ? *it : -1;
}

bool MediaIndex::Matches(const std::string& path) const {
  int64_t size = 0, timeNs = 0;
  return FileStamp(path, &size, &timeNs) && size == fileSize && timeNs == fileTimeNs &&
         MediaContentHash(path) == contentHash;
}

uint64_t MediaContentHash(const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const int64_t size = int64_t(st.st_size), part = int64_t(1) << 20;
  const int64_t head = std::min(size, part), tail = std::min(size - head, part);
  std::string bytes(size_t(head + tail), '\0');
  auto readAt = [&](char* to, int64_t n, int64_t at) {
    while (n > 0) {
      ssize_t got = pread(fd.Get(), to, size_t(n), off_t(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      to += got, n -= got, at += got;
    }
    return true;
  };
  if (!readAt(bytes.data(), head, 0) || !readAt(bytes.data() + head, tail, size - tail)) return 0;
  // FNV-1a over 64-bit words (the size first), a few times faster than over bytes.
  uint64_t h = (1469598103934665603ull ^ uint64_t(size)) * 1099511628211ull;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ word) * 1099511628211ull;
  }
  for (; i < bytes.size(); ++i) h = (h ^ uint8_t(bytes[i])) * 1099511628211ull;
  h ^= h >> 29;
  return h == 0 ? 1 : h;
}

std::string MediaIndexPathBeside(const std::string& path) { return path + ".vtindex"; }

std::string MediaIndexPathInCache(const std::string& path) {
  std::string dir;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
    dir = std::string(xdg) + "/vantrel";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.cache/vantrel";
  } else {
    return {};
  }
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx",
                static_cast<unsigned long long>(Checksum(absolute.data(), absolute.size())));
  return dir + "/" + FileName(path) + "-" + tag + ".vtindex";
}

bool SaveMediaIndex(const MediaIndex& ix, const std::string& file) {
  Writer w;
  w.Put(kMagic, sizeof kMagic);
  const int64_t header[kHeaderFields] = {
      int64_t(MediaIndex::kVersion), ix.fileSize, ix.fileTimeNs, int64_t(ix.contentHash),
      int64_t(ix.streamCount), int64_t(ix.stream), int64_t(ix.codecId), int64_t(ix.streamWidth),
      int64_t(ix.streamHeight), int64_t(ix.width), int64_t(ix.height), int64_t(ix.rateNum),
      int64_t(ix.rateDen), int64_t(ix.seekByBytes), ix.packetCount, int64_t(ix.frames.size()),
      int64_t(ix.keys.size())};
  for (int64_t v : header) w.I64(v);
  for (const MediaFrameEntry& f : ix.frames) {
    w.I64(f.pos);
    w.I64(f.ptsId);
    w.I64(f.time);
    w.I64(f.damaged);
  }
  for (const MediaKeyEntry& k : ix.keys) {
    for (int64_t v : {k.pos, k.dts, k.ptsId, k.time, int64_t(k.firstFrame), int64_t(k.signature)}) w.I64(v);
  }
  uint64_t sum = Checksum(w.bytes.data(), w.bytes.size());
  w.Put(&sum, sizeof sum);

  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  std::filesystem::create_directories(folder, ec);
  // An index name taken by a link (or anything but a plain file) is left alone: the rename
  // below would replace the link, and whatever it is, it is not ours.
  struct stat st {};
  if (lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  // Written as a new file, synced and renamed over the index only once it is complete.
  return WriteFileAtomic(file, w.bytes, 0644) == 0;
}

std::shared_ptr<MediaIndex> LoadMediaIndex(const std::string& file, const std::string& input) {
  int64_t inputSize = 0, inputTime = 0;
  if (!FileStamp(input, &inputSize, &inputTime) || inputSize <= 0) return nullptr;
  // Non-blocking, so that a pipe in the index's place cannot hold the open.
  FileDescriptor fd(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Not larger than the index of a file of the input's size can be.
  const int64_t limit = int64_t(sizeof kMagic + 8 * kHeaderFields + 8) +
                        (inputSize / 4) * int64_t(kFrameBytes + kKeyBytes);
  if (st.st_size > limit || st.st_size > (int64_t(1) << 32)) return nullptr;
  std::string bytes(size_t(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = read(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    done += size_t(n);
  }
  if (bytes.size() < sizeof kMagic + 8 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return nullptr;
  uint64_t sum;
  std::memcpy(&sum, bytes.data() + bytes.size() - sizeof sum, sizeof sum);
  if (Checksum(bytes.data(), bytes.size() - sizeof sum) != sum) return nullptr;
  bytes.resize(bytes.size() - sizeof sum);

  Reader r(bytes);
  r.at = sizeof kMagic;
  int64_t h[kHeaderFields];
  for (int64_t& v : h)
    if (!r.I64(&v)) return nullptr;
  if (h[0] != MediaIndex::kVersion) return nullptr;
  auto field = [&](size_t i) { return int(std::clamp<int64_t>(h[i], INT32_MIN, INT32_MAX)); };
  const int64_t frameCount = h[15], keyCount = h[16];
  if (frameCount <= 0 || keyCount <= 0 || frameCount > INT32_MAX || keyCount > INT32_MAX ||
      uint64_t(frameCount) * kFrameBytes + uint64_t(keyCount) * kKeyBytes != bytes.size() - r.at)
    return nullptr;
  auto ix = std::make_shared<MediaIndex>();
  ix->fileSize = h[1];
  ix->fileTimeNs = h[2];
  ix->contentHash = uint64_t(h[3]);
  ix->streamCount = field(4);
  ix->stream = field(5);
  ix->codecId = field(6);
  ix->streamWidth = field(7);
  ix->streamHeight = field(8);
  ix->width = field(9);
  ix->height = field(10);
  ix->rateNum = field(11);
  ix->rateDen = field(12);
  ix->seekByBytes = h[13] != 0;
  ix->packetCount = h[14];
  ix->frames.resize(size_t(frameCount));
  for (MediaFrameEntry& f : ix->frames) {
    int64_t damaged = 0;
    r.I64(&f.pos), r.I64(&f.ptsId), r.I64(&f.time), r.I64(&damaged);
    f.damaged = damaged != 0;
  }
  ix->keys.resize(size_t(keyCount));
  for (MediaKeyEntry& k : ix->keys) {
    int64_t first = 0, signature = 0;
    r.I64(&k.pos), r.I64(&k.dts), r.I64(&k.ptsId), r.I64(&k.time), r.I64(&first), r.I64(&signature);
    k.signature = uint64_t(signature);
    k.firstFrame = int32_t(std::clamp<int64_t>(first, -1, INT32_MAX));
  }
  if (ix->fileSize != inputSize || ix->fileTimeNs != inputTime || !Sane(*ix) || !ix->Matches(input) ||
      !FitsRecording(*ix, input))
    return nullptr;
  ix->Finish();
  return ix;
}

MediaIndexPtr LoadOrBuildMediaIndex(const std::string& path, const MediaSourceOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> MediaIndexPtr {
    if (error) *error = "FFMpegSource: cannot open '" + path + "': " + why;
    return nullptr;
  };
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail("is a directory");
  // A pipe would block the open until someone writes to it, and a device never ends.
  if (!S_ISREG(st.st_mode)) return fail("it is not a plain file");

  const std::string beside = MediaIndexPathBeside(path);
  const std::string cached = MediaIndexPathInCache(path);
  if (options.useIndexCache) {
    if (auto ix = LoadMediaIndex(beside, path)) return ix;
    if (!cached.empty())
      if (auto ix = LoadMediaIndex(cached, path)) return ix;
  }
  std::string why;
  std::shared_ptr<MediaIndex> ix = BuildIndex(path, options, &why);
  if (!ix) return fail(why);
  if (options.useIndexCache && !SaveMediaIndex(*ix, beside) && !cached.empty()) SaveMediaIndex(*ix, cached);
  return ix;
}
