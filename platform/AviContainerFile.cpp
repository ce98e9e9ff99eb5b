// The AVI file layer's handler for AVI files, over libavformat's AVI demuxer: every stream's
// samples are the packets of that stream in file order, numbered by their timestamps, so
// that empty chunks (dropped frames) keep their place as empty samples.
#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "mediatypes/tzFourCC.h"
#include "platform/AvError.h"
#include "platform/AvHandles.h"
#include "platform/AviFileLayer.h"

namespace {

// Streams with more samples than this are taken as damaged.
constexpr int64_t kMaxSamples = int64_t(1) << 28;

// The furthest step ahead, in samples, that is reached by reading on: after sample 10, sample 14
// is read towards, sample 15 is sought.
constexpr int kReadOnLimit = 4;

// A default-constructed entry is what fills a gap in a video table: no timestamp, no bytes, not a
// key.
struct Sample {
  int64_t timestamp = AV_NOPTS_VALUE;  // AV_NOPTS_VALUE: an empty sample
  int size = 0;
  bool key = false;
};

class AvAviFile;

// One stream's lookup tables. It refers back to the file that owns it, so it must not outlive that
// file; reads go through the file's shared demuxer.
class AvAviStream : public AviFileStream {
 public:
  AvAviStream(AvAviFile& f, int i) : file(f), index(i) {}
  const tzStreamInfo& Info() const override { return info; }
  int Read(int n, void* buffer, int bufferSize, int* bytesRead) override;
  int FindKeyFrameBefore(int n) override {
    int64_t i = int64_t(n) - info.start;
    if (i < 0 || samples.empty()) return -1;
    // A number past the end is answered as if the last sample had been asked for, while one before
    // the start gives -1.
    i = std::min<int64_t>(i, int64_t(samples.size()) - 1);
    return keyBefore[size_t(i)] < 0 ? -1 : int(info.start) + keyBefore[size_t(i)];
  }
  int FormatSize() override { return int(format.size()); }
  bool ReadFormat(void* buffer, int bufferSize) override {
    // All or nothing: a short buffer is left untouched. The record is empty for streams that are
    // neither video nor audio, which fails too.
    if (!buffer || format.empty() || bufferSize < int(format.size())) return false;
    std::memcpy(buffer, format.data(), format.size());
    return true;
  }

  AvAviFile& file;
  int index;
  tzStreamInfo info{};
  std::vector<uint8_t> format;
  std::vector<Sample> samples;
  std::vector<int> keyBefore;  // for each sample, the key sample at or before it (-1: none)
};

// All streams share one demuxer and one packet, so a read on any stream moves the position for the
// others and overwrites the packet. Reads must therefore not overlap.
class AvAviFile : public AviFile {
 public:
  int StreamCount() override { return int(streams.size()); }
  AviFileStream* Stream(int i) override {
    return i >= 0 && i < int(streams.size()) ? streams[size_t(i)].get() : nullptr;
  }
  // Reads the packet of stream s with the given timestamp into packet.
  bool ReadPacket(int s, int sampleNumber, int64_t timestamp);

  AvFormatPtr input;
  AvPacketPtr packet;
  std::vector<std::unique_ptr<AvAviStream>> streams;
  int lastStream = -1;        // the stream whose packets were read last
  int64_t lastTimestamp = 0;  // and the timestamp of its last packet
  int lastSample = 0;         // and that packet's sample number
};

// Leaves the wanted packet in the shared packet member, valid until the next call. It positions
// the demuxer at or before the timestamp, then reads forward past other streams and earlier
// packets.
bool AvAviFile::ReadPacket(int s, int sampleNumber, int64_t timestamp) {
  // Reading on is cheaper than a seek only for the next few samples.
  bool inSequence = lastStream == s && timestamp > lastTimestamp && sampleNumber - lastSample <= kReadOnLimit;
  if (!inSequence) {
    // ANY allows landing on a non-key packet, which spares reading forward from the last key
    // frame; BACKWARD keeps the landing point from lying after the target, which the forward loop
    // could not reach.
    if (av_seek_frame(input.get(), s, timestamp, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD) < 0) return false;
  }
  // Cleared until the packet is found: if the loop gives up, the position is unknown and the next
  // call has to seek.
  lastStream = -1;
  for (;;) {
    // av_read_frame does not release what the packet held before, so skipped packets would leak
    // without this.
    av_packet_unref(packet.get());
    if (av_read_frame(input.get(), packet.get()) < 0) return false;
    if (packet->stream_index != s) continue;
    // The same choice of dts before pts as in BuildTables, so that timestamps compare equal. A
    // packet with neither holds the lowest 64-bit value and is skipped as too early.
    int64_t t = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (t < timestamp) continue;
    // Already past the target, so the packet is not ahead and reading on would only run to the end
    // of the file.
    if (t > timestamp) return false;
    lastStream = s;
    lastTimestamp = t;
    lastSample = sampleNumber;
    return true;
  }
}

// The table answers for range and size; the file is touched only for a non-empty sample with a
// large enough buffer. The size is set before the buffer is checked, so a caller whose buffer was
// too small learns what it needs.
int AvAviStream::Read(int n, void* buffer, int bufferSize, int* bytesRead) {
  int ignored = 0;
  if (!bytesRead) bytesRead = &ignored;
  *bytesRead = 0;
  int64_t i = int64_t(n) - info.start;
  if (i < 0 || i >= int64_t(samples.size())) return -1;
  const Sample& sample = samples[size_t(i)];
  *bytesRead = sample.size;
  if (!buffer && bufferSize == 0) return 0;
  if (bufferSize < sample.size || !buffer) return -1;
  // Must come before ReadPacket: a filled gap has no timestamp to look for.
  if (sample.size == 0) return 0;
  if (!file.ReadPacket(index, n, sample.timestamp)) return -1;
  // The packet's real size can differ from the table's, so the copy is bounded by the buffer and
  // the bytes actually copied are reported.
  int size = std::min(file.packet->size, bufferSize);
  std::memcpy(buffer, file.packet->data, size_t(size));
  *bytesRead = size;
  return 0;
}

// Little-endian, as RIFF records are: 44100 (0xAC44) becomes 44 AC 00 00. The vector must already
// reach at + 4 bytes.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}

// The stream's format record: a bitmap header with the codec data after it for video, a
// wave format for audio.
std::vector<uint8_t> FormatOf(const AVCodecParameters* par, uint32_t* handler) {
  std::vector<uint8_t> extra(par->extradata, par->extradata + std::max(par->extradata_size, 0));
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    tzBitmapInfoHeader h;
    uint32_t tag = par->codec_tag;
    // Tag 0 means uncompressed in a bitmap header, so it may stay only for raw video; other codecs
    // get the RIFF tag registered for their id.
    if (tag == 0 && par->codec_id != AV_CODEC_ID_RAWVIDEO) {
      const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
      tag = av_codec_get_tag(tags, par->codec_id);
    }
    // The demuxer marks bottom-up uncompressed pictures by codec data "BottomUp".
    static const char kBottomUp[9] = "BottomUp";
    // The nine bytes include the terminating zero. The mark is removed below because it is the
    // demuxer's own and not part of the codec data.
    bool bottomUp = extra.size() >= 9 && std::memcmp(extra.data() + extra.size() - 9, kBottomUp, 9) == 0;
    if (bottomUp) extra.resize(extra.size() - 9);
    h.size = uint32_t(40 + extra.size());
    h.width = par->width;
    // In a bitmap header a negative height means the top row comes first; this applies to
    // uncompressed pictures only.
    h.height = (tag == 0 && !bottomUp) ? -par->height : par->height;
    h.planes = 1;
    h.bitCount = uint16_t(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
    h.compression = tag;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes a row instead of 15.
    if (tag == 0 || tag == tzFourCC("YUY2") || tag == tzFourCC("YV12"))
      h.sizeImage = uint32_t(((uint64_t(par->width) * h.bitCount + 31) / 32) * 4 * uint64_t(par->height));
    std::vector<uint8_t> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    out.insert(out.end(), extra.begin(), extra.end());
    *handler = tag == 0 ? tzFourCC("DIB ") : tag;
    return out;
  }
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
    // The fixed part of a WAVEFORMATEX; its last two bytes count the codec data appended after it.
    std::vector<uint8_t> out(18);
    Put16(out, 0, uint16_t(par->codec_tag));
    Put16(out, 2, uint16_t(par->ch_layout.nb_channels));
    Put32(out, 4, uint32_t(par->sample_rate));
    Put32(out, 8, uint32_t(par->bit_rate / 8));
    Put16(out, 12, uint16_t(par->block_align));
    Put16(out, 14, uint16_t(par->bits_per_coded_sample));
    Put16(out, 16, uint16_t(extra.size()));
    out.insert(out.end(), extra.begin(), extra.end());
    *handler = 0;
    return out;
  }
  *handler = 0;
  return {};
}

uint32_t TypeOf(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return tzFourCC("vids");
    case AVMEDIA_TYPE_AUDIO: return tzFourCC("auds");
    case AVMEDIA_TYPE_SUBTITLE: return tzFourCC("txts");
    default: return tzFourCC("data");
  }
}

// Sample tables from the file's index, or from one pass over all packets when it has none.
bool BuildTables(AvAviFile& file, std::string* error) {
  AVFormatContext* input = file.input.get();
  bool indexed = true;
  // Only video streams decide: a single one without index entries sends every stream through the
  // packet pass.
  for (unsigned s = 0; s < input->nb_streams; ++s)
    if (avformat_index_get_entries_count(input->streams[s]) <= 0 &&
        input->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      indexed = false;
  std::vector<std::vector<Sample>> found(input->nb_streams);
  if (indexed) {
    for (unsigned s = 0; s < input->nb_streams; ++s) {
      AVStream* st = input->streams[s];
      int count = avformat_index_get_entries_count(st);
      for (int i = 0; i < count; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        found[s].push_back({e->timestamp, e->size, (e->flags & AVINDEX_KEYFRAME) != 0});
      }
    }
  } else {
    for (;;) {
      av_packet_unref(file.packet.get());
      if (av_read_frame(input, file.packet.get()) < 0) break;
      AVPacket* p = file.packet.get();
      int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
      // A packet without a timestamp cannot be placed in the table or found again by ReadPacket.
      if (p->stream_index < 0 || unsigned(p->stream_index) >= input->nb_streams || t == AV_NOPTS_VALUE) continue;
      found[size_t(p->stream_index)].push_back({t, p->size, (p->flags & AV_PKT_FLAG_KEY) != 0});
      if (int64_t(found[size_t(p->stream_index)].size()) > kMaxSamples) break;
    }
    av_packet_unref(file.packet.get());
    // The pass has used up the input. ReadPacket does not depend on this rewind, since lastStream
    // is still -1 and its first read seeks.
    av_seek_frame(input, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
  }
  for (unsigned s = 0; s < input->nb_streams; ++s) {
    AvAviStream& stream = *file.streams[s];
    std::vector<Sample>& list = found[s];
    // The span below is taken from the first and last entry, so order matters. Stable sorting
    // keeps equal timestamps in file order; in a video table the later one then wins.
    std::stable_sort(list.begin(), list.end(), [](const Sample& a, const Sample& b) { return a.timestamp < b.timestamp; });
    bool video = input->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (video && !list.empty()) {
      // A video sample lasts one tick: gaps in the timestamps are empty chunks.
      int64_t first = std::min<int64_t>(list.front().timestamp, 0);
      // Timestamps 0, 1 and 3 give a span of 4 with entry 2 left empty. Since first is at most 0,
      // a stream starting at 2 gets two empty samples in front. The span is checked before it
      // sizes the table.
      int64_t span = list.back().timestamp - first + 1;
      if (span > kMaxSamples || span < 0) {
        if (error) *error = "AVI: implausible frame numbers";
        return false;
      }
      std::vector<Sample> table(static_cast<size_t>(span));
      for (const Sample& x : list) table[size_t(x.timestamp - first)] = x;
      stream.samples = std::move(table);
    } else {
      // Other streams get no gap filling: each entry is one packet, numbered by its place in the
      // sorted list.
      stream.samples = std::move(list);
    }
    stream.keyBefore.resize(stream.samples.size());
    int key = -1;
    uint32_t largest = 0;
    for (size_t i = 0; i < stream.samples.size(); ++i) {
      // Empty chunks never count as keys, even when flagged. With keys at 1 and 3 of five samples,
      // keyBefore becomes -1, 1, 1, 3, 3.
      if (stream.samples[i].key && stream.samples[i].size > 0) key = int(i);
      stream.keyBefore[i] = key;
      largest = std::max(largest, uint32_t(stream.samples[i].size));
    }
    stream.info.length = uint32_t(stream.samples.size());
    // A buffer of this size is enough for any sample as the table records it.
    stream.info.suggestedBufferSize = largest;
  }
  return true;
}

}  // namespace

// The streams are created before BuildTables runs, because it fills them by stream number. An
// early return closes whatever was opened, through the file's holders.
std::unique_ptr<AviFile> OpenAviContainerFile(const char* path, std::string* error) {
  auto file = std::make_unique<AvAviFile>();
  AVFormatContext* raw = nullptr;
  const AVInputFormat* avi = av_find_input_format("avi");
  int code = avformat_open_input(&raw, path, avi, nullptr);
  // On failure avformat_open_input has already freed the context, so there is nothing to close.
  if (code < 0) {
    if (error) *error = std::string("AVI: cannot open '") + path + "': " + AvErrorText(code);
    return nullptr;
  }
  file->input.reset(raw);
  file->packet.reset(av_packet_alloc());
  if (!file->packet) return nullptr;
  for (unsigned s = 0; s < raw->nb_streams; ++s) {
    auto stream = std::make_unique<AvAviStream>(*file, int(s));
    AVStream* st = raw->streams[s];
    tzStreamInfo& info = stream->info;
    info.fccType = TypeOf(st->codecpar->codec_type);
    stream->format = FormatOf(st->codecpar, &info.fccHandler);
    // Rate divided by scale is samples per second: a time base of 1/25 gives scale 1 and rate 25.
    info.scale = uint32_t(st->time_base.num);
    info.rate = uint32_t(st->time_base.den);
    info.frame.right = st->codecpar->width;
    info.frame.bottom = st->codecpar->height;
    file->streams.push_back(std::move(stream));
  }
  if (!BuildTables(*file, error)) return nullptr;
  return file;
}
