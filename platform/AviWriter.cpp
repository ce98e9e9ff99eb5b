/*
 * Writes an AVI file front to back: headers, movi lists of sample chunks, indexes, then a return
 * to the start to fill in final sizes and counts. WriteSample starts the file through Begin and,
 * when a sample would push the part over the limit, closes it with EndPart and opens the next with
 * BeginPart; Finish ends the last part and writes the headers again. Writes go through Put and
 * moves through SeekTo, which share position and the failed flag. Streams and formats must be set
 * before the first sample, since the header block has to keep its length.
 */
#include "platform/AviWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mediatypes/tzFourCC.h"

namespace {

constexpr uint32_t kMaxParts = 256;  // room for super-index entries: 256 parts of 1 GiB
// 24 bytes of fixed fields and 16 per part: 24 + 16 * 256 = 4120.
constexpr uint32_t kSuperIndexBytes = 24 + 16 * kMaxParts;
constexpr uint32_t kKeyFrame = 0x10;

class ByteWriter {
 public:
  std::vector<uint8_t> bytes;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void U16(uint16_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  }
  void Code(const char* c) { bytes.insert(bytes.end(), c, c + 4); }
  void Code(uint32_t c) { U32(c); }
  void Raw(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  size_t Size() const { return bytes.size(); }
  void Pad() {
    if (bytes.size() & 1) bytes.push_back(0);
  }
};

// Builds the chunk code of a stream's samples: stream 0 with video gives "00dc", stream 1 with
// audio "01wb", other types end in "tx". The two digits are why AddStream stops at 100 streams.
uint32_t ChunkCode(int stream, const tzStreamInfo& info) {
  char c[4] = {char('0' + stream / 10), char('0' + stream % 10), 'd', 'c'};
  if (info.fccType == tzFourCC("auds")) c[2] = 'w', c[3] = 'b';
  else if (info.fccType != tzFourCC("vids")) c[2] = 't', c[3] = 'x';
  return tzFourCC(c[0], c[1], c[2], c[3]);
}

uint32_t IndexCode(int stream) { return tzFourCC('i', 'x', char('0' + stream / 10), char('0' + stream % 10)); }

}  // namespace

std::unique_ptr<AviWriter> AviWriter::Create(const char* path, std::string* error, uint64_t partLimit) {
  std::unique_ptr<AviWriter> w(new AviWriter);
  w->file.reset(path ? std::fopen(path, "wb") : nullptr);
  if (!w->file) {
    if (error) *error = std::string("AVI: cannot create '") + (path ? path : "") + "': " + std::strerror(errno);
    return nullptr;
  }
  w->partLimit = std::max<uint64_t>(partLimit, 4096);
  return w;
}

AviWriter::~AviWriter() { Finish(); }

int AviWriter::AddStream(const tzStreamInfo& info, const void* format, int formatSize) {
  if (begun || streams.size() >= 100 || formatSize < 0 || (formatSize > 0 && !format)) return -1;
  Stream s;
  s.info = info;
  auto f = static_cast<const uint8_t*>(format);
  s.format.assign(f, f + formatSize);
  streams.push_back(std::move(s));
  return int(streams.size()) - 1;
}

bool AviWriter::SetFormat(int stream, const void* format, int formatSize) {
  if (begun || stream < 0 || stream >= int(streams.size()) || formatSize < 0 || (formatSize > 0 && !format)) return false;
  auto f = static_cast<const uint8_t*>(format);
  streams[size_t(stream)].format.assign(f, f + formatSize);
  return true;
}

int AviWriter::SampleCount(int stream) const {
  return stream >= 0 && stream < int(streams.size()) ? int(streams[size_t(stream)].count) : 0;
}

// Once a write or seek has failed, failed stays set and later calls of Put and SeekTo do nothing
// but return false, so callers can chain them.
bool AviWriter::Put(const void* data, size_t n) {
  if (failed) return false;
  if (n && std::fwrite(data, 1, n, file.get()) != n) failed = true;
  position += n;
  return !failed;
}
bool AviWriter::Put32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return Put(b, 4);
}
bool AviWriter::Put16(uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  return Put(b, 2);
}
bool AviWriter::PutCode(const char* code) { return Put(code, 4); }

bool AviWriter::SeekTo(uint64_t at) {
  if (failed) return false;
  if (fseeko(file.get(), off_t(at), SEEK_SET) != 0) failed = true;
  position = at;
  return !failed;
}

// Writes the size field of the chunk at chunkPosition so that it ends at end, then returns to
// the end of the file.
bool AviWriter::PatchSize(uint64_t chunkPosition, uint64_t end) {
  // A size field counts what follows it, so the 8 bytes of code and size come off: a chunk at 100
  // that ends at 612 gets 504, written at 104.
  uint64_t back = position;
  if (!SeekTo(chunkPosition + 4) || !Put32(uint32_t(end - chunkPosition - 8))) return false;
  return SeekTo(back);
}

// The RIFF header, the whole hdrl list and the first movi list's header, written at the start
// with what is known and again at the end with the final counts.
bool AviWriter::WriteHeaders() {
  const Stream* video = nullptr;
  for (const Stream& s : streams)
    if (s.info.fccType == tzFourCC("vids")) {
      video = &s;
      break;
    }
  // True once a second part has begun. The indx chunk then takes the place of the JUNK chunk at
  // exactly the same length, so nothing behind the headers moves.
  bool openDml = partNumber > 0;
  ByteWriter w;
  w.Code("RIFF");
  w.U32(firstRiffEnd ? uint32_t(firstRiffEnd - 8) : 0);
  w.Code("AVI ");
  w.Code("LIST");
  size_t hdrlSize = w.Size();
  w.U32(0);
  w.Code("hdrl");
  w.Code("avih");
  w.U32(56);
  uint32_t usPerFrame = video && video->info.rate ? uint32_t(uint64_t(video->info.scale) * 1000000 / video->info.rate) : 0;
  uint32_t largest = 0;
  for (const Stream& s : streams) largest = std::max(largest, s.largest);
  w.U32(usPerFrame);
  w.U32(0);  // max bytes per second
  w.U32(0);  // padding granularity
  w.U32(0x10 | 0x100);  // has an index, is interleaved
  w.U32(video ? video->firstPartCount : 0);  // AVI 1.0 readers see the first part
  w.U32(0);
  w.U32(uint32_t(streams.size()));
  w.U32(largest + 8);
  w.U32(video ? uint32_t(std::abs(video->info.frame.right - video->info.frame.left)) : 0);
  w.U32(video ? uint32_t(std::abs(video->info.frame.bottom - video->info.frame.top)) : 0);
  w.Zeros(16);
  for (size_t i = 0; i < streams.size(); ++i) {
    const Stream& s = streams[i];
    w.Code("LIST");
    size_t strlSize = w.Size();
    w.U32(0);
    w.Code("strl");
    w.Code("strh");
    w.U32(56);
    w.Code(s.info.fccType);
    w.Code(s.info.fccHandler);
    w.U32(s.info.flags);
    w.U16(s.info.priority);
    w.U16(s.info.language);
    w.U32(s.info.initialFrames);
    w.U32(s.info.scale);
    w.U32(s.info.rate);
    w.U32(s.info.start);
    w.U32(s.count);
    w.U32(s.largest);
    w.U32(uint32_t(s.info.quality));
    w.U32(s.info.sampleSize);
    for (int32_t v : {s.info.frame.left, s.info.frame.top, s.info.frame.right, s.info.frame.bottom})
      w.U16(uint16_t(int16_t(v)));
    w.Code("strf");
    w.U32(uint32_t(s.format.size()));
    w.Raw(s.format.data(), s.format.size());
    w.Pad();
    // The size written counts the terminating zero added here but not the pad byte: "ab" gives
    // size 3 and one byte of padding.
    size_t nameLength = strnlen(s.info.name, sizeof s.info.name);
    if (nameLength > 0) {
      w.Code("strn");
      w.U32(uint32_t(nameLength + 1));
      w.Raw(s.info.name, nameLength);
      w.Zeros(1);
      w.Pad();
    }
    // Room for the super index; a JUNK chunk until the file needs OpenDML indexes.
    if (openDml) {
      w.Code("indx");
      w.U32(kSuperIndexBytes);
      w.U16(4);
      w.bytes.push_back(0);
      w.bytes.push_back(0);  // an index of indexes
      w.U32(uint32_t(s.parts.size()));
      w.Code(ChunkCode(int(i), s.info));
      w.Zeros(12);
      for (const Part& p : s.parts) {
        w.U32(uint32_t(p.indexPosition));
        w.U32(uint32_t(p.indexPosition >> 32));
        w.U32(p.indexSize);
        w.U32(p.duration);
      }
      // Unused entries are zeros up to the full 256; WriteSample refuses a part beyond that, so
      // the subtraction cannot wrap.
      w.Zeros(16 * (kMaxParts - s.parts.size()));
    } else {
      w.Code("JUNK");
      w.U32(kSuperIndexBytes);
      w.Zeros(kSuperIndexBytes);
    }
    uint32_t strl = uint32_t(w.Size() - strlSize - 4);
    std::memcpy(w.bytes.data() + strlSize, &strl, 4);
  }
  w.Code("LIST");
  w.U32(4 + 8 + 248);
  w.Code("odml");
  w.Code("dmlh");
  w.U32(248);
  w.U32(video ? video->count : 0);
  w.Zeros(244);
  uint32_t hdrl = uint32_t(w.Size() - hdrlSize - 4);
  std::memcpy(w.bytes.data() + hdrlSize, &hdrl, 4);
  uint64_t moviAt = w.Size();
  w.Code("LIST");
  w.U32(firstMoviEnd ? uint32_t(firstMoviEnd - moviAt - 8) : 4);
  w.Code("movi");
  uint64_t back = position;
  if (!SeekTo(0) || !Put(w.bytes.data(), w.Size())) return false;
  // The block starts at offset 0, so a place in the buffer is also a place in the file. Only the
  // first call may set moviPosition, which later belongs to the current part, and only the first
  // leaves the file position behind the headers, where the samples go.
  if (!begun) moviPosition = moviAt;
  return begun ? SeekTo(back) : true;
}

bool AviWriter::Begin() {
  if (begun) return !failed;
  if (!WriteHeaders()) return false;
  begun = true;
  riffPosition = 0;
  return true;
}

bool AviWriter::BeginPart() {
  ++partNumber;
  // Later parts never start at 0, so riffPosition == 0 marks the first part in WriteSample.
  riffPosition = position;
  if (!PutCode("RIFF") || !Put32(0) || !PutCode("AVIX")) return false;
  moviPosition = position;
  return PutCode("LIST") && Put32(0) && PutCode("movi");
}

// Ends the movi list of the current part, with its standard indexes when the file has more
// than one part, the first part also with idx1, and sets the sizes of the lists.
bool AviWriter::EndPart(bool openDml) {
  for (size_t i = 0; i < streams.size() && openDml; ++i) {
    Stream& s = streams[i];
    if (s.current.empty()) continue;
    uint64_t at = position;
    // 24 bytes of fixed fields and 8 per sample: 10 samples give 104, and the super index notes
    // 112 with the chunk header.
    uint32_t size = uint32_t(24 + 8 * s.current.size());
    if (!Put32(IndexCode(int(i))) || !Put32(size) || !Put16(2) || !Put16(0x0100) || !Put32(uint32_t(s.current.size())) ||
        !Put32(ChunkCode(int(i), s.info)) || !Put32(uint32_t(moviPosition)) || !Put32(uint32_t(moviPosition >> 32)) ||
        !Put32(0))
      return false;
    // Offsets count from the movi LIST to the sample data behind its chunk header, so a part's
    // first sample has 12 + 8 = 20. The top bit marks samples that are not key frames.
    for (const Entry& e : s.current)
      if (!Put32(uint32_t(e.dataPosition - moviPosition)) || !Put32(e.size | (e.key ? 0 : 0x80000000u))) return false;
    s.parts.push_back({at, size + 8, uint32_t(s.current.size())});
  }
  for (Stream& s : streams) s.current.clear();
  // The ix chunks are already written, so the list's size takes them in; idx1 comes after and lies
  // outside the list.
  if (!PatchSize(moviPosition, position)) return false;
  if (partNumber == 0) {
    firstMoviEnd = position;
    for (Stream& s : streams) s.firstPartCount = s.count;
    if (!PutCode("idx1") || !Put32(uint32_t(idx1.size())) || !Put(idx1.data(), idx1.size())) return false;
    idx1.clear();
    idx1.shrink_to_fit();
    firstRiffEnd = position;
  }
  return PatchSize(riffPosition, position);
}

bool AviWriter::WriteSample(int stream, const void* data, int size, bool key) {
  if (finished || failed || stream < 0 || stream >= int(streams.size()) || size < 0 || (size > 0 && !data)) return false;
  if (!Begin()) return false;
  uint64_t chunk = 8 + uint64_t(size) + (size & 1);
  // Room for the part's standard indexes (and idx1 in the first part) at its end.
  uint64_t indexes = 0;
  // Each stream needs 32 bytes of index headers and 8 per sample, in the first part also 16 per
  // sample for idx1, with the coming sample counted: 10 samples there give 32 + 88 + 176 = 296.
  for (const Stream& s : streams) indexes += 32 + 8 * (s.current.size() + 1) + (riffPosition == 0 ? 16 * s.count + 16 : 0);
  // A part is closed only when it holds a sample, so a sample larger than the limit is still
  // written and leaves no empty part behind.
  bool anySample = std::any_of(streams.begin(), streams.end(), [](const Stream& s) { return !s.current.empty(); });
  if (anySample && position + chunk + indexes - riffPosition > partLimit) {
    // Refusing here leaves failed unset, so the file can still be finished with the samples it
    // has.
    if (partNumber + 1 >= int(kMaxParts)) return false;
    if (!EndPart(true) || !BeginPart()) return false;
  }
  Stream& s = streams[size_t(stream)];
  uint32_t code = ChunkCode(stream, s.info);
  uint64_t at = position;
  if (!Put32(code) || !Put32(uint32_t(size)) || !Put(data, size_t(size))) return false;
  // The pad byte keeps chunks at even offsets and is not in the size field: 5 bytes of data say 5
  // and take 8 + 5 + 1 = 14.
  if ((size & 1) && !Put("", 1)) return false;
  s.current.push_back({at + 8, uint32_t(size), key});
  if (riffPosition == 0) {
    ByteWriter e;
    e.U32(code);
    e.U32(key ? kKeyFrame : 0);
    // Counted from the "movi" code, 8 bytes into the list, to the chunk header rather than the
    // data: the first sample has 4.
    e.U32(uint32_t(at - (moviPosition + 8)));
    e.U32(uint32_t(size));
    idx1.insert(idx1.end(), e.bytes.begin(), e.bytes.end());
  }
  ++s.count;
  s.largest = std::max(s.largest, uint32_t(size));
  return true;
}

bool AviWriter::Finish() {
  if (finished) return !failed;
  // Set before the work, so the destructor does not repeat a failed attempt.
  finished = true;
  if (!file) return false;
  // Begin writes the headers even when no sample came. A file of one part gets idx1 alone.
  bool ok = Begin() && EndPart(partNumber > 0);
  uint64_t end = position;
  ok = ok && WriteHeaders() && SeekTo(end);
  // Buffered bytes may fail to reach the file only now, so both results count; release keeps the
  // handle from closing the file again.
  if (std::fflush(file.get()) != 0) ok = false;
  if (std::fclose(file.release()) != 0) ok = false;
  return ok && !failed;
}
