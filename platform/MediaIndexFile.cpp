// The index file format: writing an index, and reading one back only when it is whole and
// fits the recording it names.
#include "platform/MediaIndexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/FileHandle.h"
#include "platform/MediaAv.h"
#include "platform/MediaIndex.h"

namespace {

const char kMagic[8] = {'V', 'T', 'I', 'N', 'D', 'E', 'X', '\n'};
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

MediaIndexFileHeader HeaderOf(const MediaIndex& ix) {
  MediaIndexFileHeader h;
  h.version = int64_t(MediaIndex::kVersion);
  h.fileSize = ix.fileSize;
  h.fileTimeNs = ix.fileTimeNs;
  h.contentHash = int64_t(ix.contentHash);
  h.streamCount = ix.streamCount;
  h.stream = ix.stream;
  h.codecId = ix.codecId;
  h.streamWidth = ix.streamWidth;
  h.streamHeight = ix.streamHeight;
  h.width = ix.width;
  h.height = ix.height;
  h.rateNum = ix.rateNum;
  h.rateDen = ix.rateDen;
  h.seekByBytes = ix.seekByBytes;
  h.packetCount = ix.packetCount;
  h.frameCount = int64_t(ix.frames.size());
  h.keyCount = int64_t(ix.keys.size());
  return h;
}

// The header's fields into the index; the int fields clamped into range, for Sane to judge.
void ApplyHeader(const MediaIndexFileHeader& h, MediaIndex& ix) {
  auto field = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  ix.fileSize = h.fileSize;
  ix.fileTimeNs = h.fileTimeNs;
  ix.contentHash = uint64_t(h.contentHash);
  ix.streamCount = field(h.streamCount);
  ix.stream = field(h.stream);
  ix.codecId = field(h.codecId);
  ix.streamWidth = field(h.streamWidth);
  ix.streamHeight = field(h.streamHeight);
  ix.width = field(h.width);
  ix.height = field(h.height);
  ix.rateNum = field(h.rateNum);
  ix.rateDen = field(h.rateDen);
  ix.seekByBytes = h.seekByBytes != 0;
  ix.packetCount = h.packetCount;
}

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

}  // namespace

uint64_t MediaIndexChecksum(const char* data, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ uint8_t(data[i])) * 1099511628211ull;
  return h;
}

bool SaveMediaIndex(const MediaIndex& ix, const std::string& file) {
  Writer w;
  w.Put(kMagic, sizeof kMagic);
  const MediaIndexFileHeader header = HeaderOf(ix);
  for (int64_t MediaIndexFileHeader::*field : kMediaIndexHeaderOrder) w.I64(header.*field);
  for (const MediaFrameEntry& f : ix.frames) {
    w.I64(f.pos);
    w.I64(f.ptsId);
    w.I64(f.time);
    w.I64(f.damaged);
  }
  for (const MediaKeyEntry& k : ix.keys) {
    for (int64_t v : {k.pos, k.dts, k.ptsId, k.time, int64_t(k.firstFrame), int64_t(k.signature)}) w.I64(v);
  }
  uint64_t sum = MediaIndexChecksum(w.bytes.data(), w.bytes.size());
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
  if (!MediaFileStamp(input, &inputSize, &inputTime) || inputSize <= 0) return nullptr;
  // Non-blocking, so that a pipe in the index's place cannot hold the open.
  FileDescriptor fd(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Not larger than the index of a file of the input's size can be.
  const int64_t limit = int64_t(sizeof kMagic + 8 * kMediaIndexHeaderFields + 8) +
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
  if (MediaIndexChecksum(bytes.data(), bytes.size() - sizeof sum) != sum) return nullptr;
  bytes.resize(bytes.size() - sizeof sum);

  Reader r(bytes);
  r.at = sizeof kMagic;
  MediaIndexFileHeader h;
  for (int64_t MediaIndexFileHeader::*field : kMediaIndexHeaderOrder)
    if (!r.I64(&(h.*field))) return nullptr;
  if (h.version != MediaIndex::kVersion) return nullptr;
  const int64_t frameCount = h.frameCount, keyCount = h.keyCount;
  if (frameCount <= 0 || keyCount <= 0 || frameCount > INT32_MAX || keyCount > INT32_MAX ||
      uint64_t(frameCount) * kFrameBytes + uint64_t(keyCount) * kKeyBytes != bytes.size() - r.at)
    return nullptr;
  auto ix = std::make_shared<MediaIndex>();
  ApplyHeader(h, *ix);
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
