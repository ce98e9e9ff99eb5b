/*
 * Reads the structure of an AVI file, including OpenDML files of several RIFF parts, without
 * loading sample data. The constructor opens the file, lets Walk go through the chunks once, and
 * closes it again. Walk creates a stream for each strh chunk, gives it the format from strf, and
 * fills its index from indx chunks or, if there were none, from idx1. Finish is called on the
 * streams only after the walk, when the offset base is settled. Read and Seek keep position in
 * step with the file, and the bounds checks rely on it. DumpChunks makes its own pass over the
 * reopened file.
 */
#include "videolib/tzAviOpenDMLParser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mediatypes/tzFourCC.h"

namespace {

// Assembles the little-endian value byte by byte, so neither the host's byte order nor the
// alignment of p matters.
uint32_t U32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t U64(const unsigned char* p) { return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32; }

// The limit is tested after a list is pushed: nine open lists pass, a tenth makes the walk fail.
constexpr int kMaxOpenLists = 9;
// idx1 names streams by two decimal digits.
constexpr uint32_t kMaxStreams = 100;
// The key frame bit of idx1 flags. Entries from OpenDML indexes are given the same bit, so a
// stream sees one form of entry.
constexpr uint32_t kKeyFrame = 0x10;

// The lowest byte is the first character. Zero bytes become spaces, as they would end the string
// early: 'D', 'I', 'B', 0 gives "DIB ".
std::string CodeText(uint32_t code) {
  char c[5] = {char(code), char(code >> 8), char(code >> 16), char(code >> 24), 0};
  for (int i = 0; i < 4; ++i)
    if (c[i] == 0) c[i] = ' ';
  return c;
}

}  // namespace

tzAviOpenDMLParser::tzAviOpenDMLParser(const char* p) {
  // Only plain files: opening a pipe would block until someone writes to it.
  struct stat kind {};
  const bool plain = p && stat(p, &kind) == 0 && S_ISREG(kind.st_mode);
  file.reset(plain ? std::fopen(p, "rb") : nullptr);
  if (!file) {
    std::printf("invalid handle valu e\n");
    std::printf("problem with: %s\n", p ? p : "(null)");
    failed = true;
    return;
  }
  path = p;
  struct stat st {};
  if (fstat(fileno(file.get()), &st) == 0) fileSize = uint64_t(st.st_size);
  // A file that simply ends early still counts as parsed, with the streams found so far; only a
  // broken structure or index fails.
  if (!Walk()) {
    std::printf("failed to parse\n");
    failed = true;
  } else {
    // Drop the entries of streams the main header announced but the file did not hold.
    std::vector<std::unique_ptr<tzOpenDMLRawStream>> real;
    for (auto& s : streams)
      if (s) real.push_back(std::move(s));
    streams = std::move(real);
    streamCount = int(streams.size());
    // The numbers are given after the empty slots are gone, so they run from 0 without gaps. Both
    // offset arguments are final only now, since any idx1 entry can change absoluteOffsets.
    for (int i = 0; i < streamCount; ++i) streams[size_t(i)]->Finish(i, moviOffset, absoluteOffsets);
  }
  // The streams were given the path, not this handle, so it can be closed here.
  file.reset();
}

tzAviOpenDMLParser::~tzAviOpenDMLParser() = default;

// A short read returns false but still advances position by the bytes that were read.
bool tzAviOpenDMLParser::Read(void* data, size_t n) {
  size_t got = std::fread(data, 1, n, file.get());
  position += got;
  return got == n;
}

bool tzAviOpenDMLParser::Seek(uint64_t at) {
  // The file offset is signed, so a larger value would turn negative in the cast. Seeking past the
  // end of the file is allowed; Walk then stops at its size check.
  if (at > uint64_t(INT64_MAX)) return false;
  if (fseeko(file.get(), off_t(at), SEEK_SET) != 0) return false;
  position = at;
  return true;
}

bool tzAviOpenDMLParser::Walk() {
  std::vector<OpenList> lists;
  for (;;) {
    // The walk ends at the size the file had when it was opened, so that a device or a pipe
    // (which report no size and never end) is read no further.
    if (position >= fileSize) return true;
    uint64_t start = position;
    unsigned char head[8];
    if (!Read(head, 8)) return true;  // end of the file
    uint32_t code = U32(head);
    uint64_t size = U32(head + 4);
    // Chunks are padded to even sizes: one of 5 bytes at offset 100 ends at 100 + 8 + 5 + 1 = 114.
    uint64_t end = start + 8 + size + (size & 1);
    uint32_t parent = lists.empty() ? 0 : lists.back().type;
    bool entered = false;

    if (code == tzFourCC("RIFF")) {
      // RIFF is accepted only at the top level, and its size has to cover at least the form code
      // read next.
      if (!lists.empty() || size < 4) return false;
      unsigned char form[4];
      if (!Read(form, 4)) return true;
      // A file larger than one RIFF chunk goes on in chunks of form AVIX, whose data only
      // the OpenDML indexes reach.
      if (U32(form) != tzFourCC("AVI ") && U32(form) != tzFourCC("AVIX")) return false;
      lists.push_back({U32(form), start + 8 + size});
      entered = true;
    } else if (code == tzFourCC("LIST")) {
      if (size < 4) return false;
      unsigned char typeBytes[4];
      if (!Read(typeBytes, 4)) return true;
      uint32_t type = U32(typeBytes);
      // Only these header lists are entered, by leaving position on their first child. Others,
      // such as movi, are skipped whole by the Seek at the end of the loop.
      if (type == tzFourCC("hdrl") || type == tzFourCC("odml") || type == tzFourCC("strl")) {
        // The previous stream must have both its header and its format before a new one begins.
        if (type == tzFourCC("strl") && strhCount != strfCount) return false;
        lists.push_back({type, start + 8 + size});
        entered = true;
      } else if (type == tzFourCC("movi")) {
        // idx1 offsets count from the first movi list; those of AVIX parts are not used.
        if (moviOffset == 0) moviOffset = start + 8;
      } else if (type == tzFourCC("rec ")) {
        entered = true;  // its chunks follow as if they belonged to the parent
      }
    } else if (code == tzFourCC("avih") && parent == tzFourCC("hdrl")) {
      Read(mainHeader, std::min<size_t>(sizeof mainHeader, size_t(size)));
      // In the main header the number of frames is at byte 16 and the number of streams at byte
      // 24.
      totalFrames = U32(mainHeader + 16);
      uint32_t count = U32(mainHeader + 24);
      if (count > kMaxStreams) return false;
      streams.clear();
      // The slots stay null until a strh chunk fills them; the constructor drops those that never
      // were.
      streams.resize(count);
    } else if (code == tzFourCC("strh") && parent == tzFourCC("strl")) {
      if (strfCount > strhCount) return false;
      ++strhCount;
      // Headers and formats must alternate: a second strh without a strf between them makes the
      // difference 2 and fails.
      if (strhCount - strfCount > 1) return false;
      // Zeroed first, so fields that a shorter header lacks read as 0: after 48 bytes the last 8
      // stay 0.
      unsigned char header[56] = {};
      size_t want = std::min<size_t>(sizeof header, size_t(size));  // older headers lack the rectangle
      if (want == 0 || !Read(header, want)) return false;
      ++streamIndex;
      // More stream headers than the main header announced is an error.
      if (streamIndex >= int(streams.size())) return false;
      streams[size_t(streamIndex)] = std::make_unique<tzOpenDMLRawStream>(path.c_str(), header, fileSize);
    } else if (code == tzFourCC("strf") && parent == tzFourCC("strl")) {
      ++strfCount;
      if (strfCount > strhCount) return false;
      // Checked before the allocation, so a damaged size field cannot ask for gigabytes.
      if (size > fileSize - position) return false;  // larger than what is left of the file
      std::vector<unsigned char> data(static_cast<size_t>(size));
      size_t got = std::fread(data.data(), 1, data.size(), file.get());
      position += got;
      data.resize(got);
      if (streamIndex >= 0 && streams[size_t(streamIndex)]) streams[size_t(streamIndex)]->SetFormat(std::move(data));
    } else if (code == tzFourCC("indx") && parent == tzFourCC("strl")) {
      if (!ReadIndex(size)) return false;
    } else if (code == tzFourCC("dmlh") && parent == tzFourCC("odml")) {
      unsigned char frames[4];
      // The larger count wins, because the main header of a file in several parts may count only
      // the first part.
      if (size >= 4 && Read(frames, 4) && U32(frames) >= totalFrames) totalFrames = U32(frames);
    } else if (code == tzFourCC("idx1") && parent == tzFourCC("AVI ") && !sawOpenDMLIndex) {
      if (!ReadIdx1(size)) return false;
    }

    // Jumps to the next chunk from wherever the branch stopped reading, so branches may read a
    // chunk partly or not at all.
    if (!entered && !Seek(end)) return false;
    if (lists.size() > size_t(kMaxOpenLists)) return false;
    if (!lists.empty() && position >= lists.back().end) {
      // The header list may not close while the last stream still lacks its format.
      if (lists.back().type == tzFourCC("hdrl") && strhCount != strfCount) return false;
      lists.pop_back();
    }
  }
}

// An "indx" chunk of the current stream: a standard index (type 1) or a super index (type 0)
// of standard index chunks elsewhere in the file.
bool tzAviOpenDMLParser::ReadIndex(uint64_t chunkSize) {
  if (strhCount != strfCount) return false;
  if (streamIndex < 0 || !streams[size_t(streamIndex)]) return false;
  tzOpenDMLRawStream& stream = *streams[size_t(streamIndex)];
  // Set before the contents are examined, so even an index too short to use keeps idx1 from being
  // read.
  sawOpenDMLIndex = true;
  unsigned char header[24];
  // An index without a complete header is passed over and does not fail the file.
  if (chunkSize < sizeof header || !Read(header, sizeof header)) return true;
  uint32_t wordsPerEntry = U16(header);
  uint32_t indexType = header[3];
  uint64_t inUse = U32(header + 4);
  // Cannot overflow: a 32-bit count times a 16-bit count times 4 stays below 2^50.
  uint64_t tableBytes = inUse * wordsPerEntry * 4;
  if (indexType == 1) {
    // The table must fit both the chunk and the rest of the file before memory is taken for it.
    // chunkSize is at least 24 here, so the subtraction does not wrap.
    if (wordsPerEntry < 2 || tableBytes > chunkSize - sizeof header || tableBytes > fileSize - position) return false;
    std::vector<unsigned char> table(static_cast<size_t>(tableBytes));
    if (!Read(table.data(), table.size())) return false;
    uint64_t base = U64(header + 12);
    for (uint64_t i = 0; i < inUse; ++i) {
      // Steps by the entry size the file states, so extra words in longer entries are ignored.
      const unsigned char* e = table.data() + i * wordsPerEntry * 4;
      uint32_t sizeWord = U32(e + 4);
      // The top bit of the size word marks a sample that is not a key frame; the low 31 bits are
      // its size. 0x80000400 gives no flag and 1024 bytes. The offset points at the data, and the
      // 8 subtracted lead back to the chunk's header: base 4096 and offset 520 give 4608.
      if (!stream.Append({U32(header + 8), (sizeWord & 0x80000000u) ? 0u : kKeyFrame, base + U32(e) - 8,
                          sizeWord & 0x7fffffffu, 0}))
        return false;
    }
  } else if (indexType == 0) {
    if (wordsPerEntry < 4 || tableBytes > chunkSize - sizeof header || tableBytes > fileSize - position) return false;
    std::vector<unsigned char> table(static_cast<size_t>(tableBytes));
    if (!Read(table.data(), table.size())) return false;
    // Each entry starts with the 64-bit file position of a standard index chunk. Reading those
    // moves the file position, which is harmless as the table is already in memory and Walk seeks
    // to the end of this chunk afterwards.
    for (uint64_t i = 0; i < inUse; ++i)
      if (!ReadStandardIndexAt(U64(table.data() + i * wordsPerEntry * 4), stream)) return false;
  }
  return true;
}

// The standard index chunk ("ix##") at chunkPosition, pointed to by a super index.
bool tzAviOpenDMLParser::ReadStandardIndexAt(uint64_t chunkPosition, tzOpenDMLRawStream& stream) {
  // The first test keeps the subtraction from wrapping. 32 bytes are the chunk's code and size
  // plus the 24-byte index header.
  if (chunkPosition > fileSize || fileSize - chunkPosition < 32) return false;
  if (!Seek(chunkPosition)) return false;
  unsigned char head[32];
  if (!Read(head, sizeof head)) return false;
  uint64_t chunkSize = U32(head + 4);
  const unsigned char* header = head + 8;
  uint32_t wordsPerEntry = U16(header);
  uint64_t inUse = U32(header + 4);
  uint64_t tableBytes = inUse * wordsPerEntry * 4;
  // Only a standard index is accepted here, so a super index cannot lead to another one and the
  // nesting ends at this level.
  if (header[3] != 1 || wordsPerEntry < 2 || chunkSize < 24 || tableBytes > chunkSize - 24 ||
      tableBytes > fileSize - position)
    return false;
  std::vector<unsigned char> table(static_cast<size_t>(tableBytes));
  if (!Read(table.data(), table.size())) return false;
  uint64_t base = U64(header + 12);
  for (uint64_t i = 0; i < inUse; ++i) {
    const unsigned char* e = table.data() + i * wordsPerEntry * 4;
    uint32_t sizeWord = U32(e + 4);
    if (!stream.Append({U32(header + 8), (sizeWord & 0x80000000u) ? 0u : kKeyFrame, base + U32(e) - 8,
                        sizeWord & 0x7fffffffu, 0}))
      return false;
  }
  return true;
}

bool tzAviOpenDMLParser::ReadIdx1(uint64_t chunkSize) {
  // 0 means that no movi list came before the index, so its offsets would have no base.
  if (moviOffset == 0) return false;
  for (auto& s : streams)
    if (s && !s->Reserve(totalFrames)) return false;
  // Entries are 16 bytes; an incomplete one at the end is dropped, so 40 bytes give 2.
  uint64_t count = chunkSize / 16;
  if (count * 16 > fileSize - position) return false;  // entries beyond the end of the file
  std::vector<unsigned char> table(static_cast<size_t>(count * 16));
  if (!Read(table.data(), table.size())) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* e = table.data() + i * 16;
    // Turns the two digits of a code into a number; 528 is '0' * 10 + '0', or 48 * 11. For "01wb"
    // it is 480 + 49 - 528 = 1.
    int number = int(e[0]) * 10 + int(e[1]) - 528;
    if (number < 0 || number >= int(streams.size()) || !streams[size_t(number)]) return false;
    uint64_t offset = U32(e + 8);
    // Offsets may count from the file's start or from the movi list. One offset before the list,
    // such as 4 with the list at 2048, settles for the whole file that they are relative. From 4
    // GiB on, a 32-bit offset could not reach the list, so they must be relative too.
    if (absoluteOffsets && (offset < moviOffset || moviOffset >= (uint64_t(1) << 32))) absoluteOffsets = false;
    if (!streams[size_t(number)]->Append({U32(e), U32(e + 4), offset, U32(e + 12), 0})) return false;
  }
  return true;
}

int tzAviOpenDMLParser::CountStreams(StreamKind kind) const {
  int n = 0;
  for (auto& s : streams)
    if (s && tzIsStreamOfKind(*s, kind)) ++n;
  return n;
}

// n counts down over the streams of the wanted kind only, so 1 gives the second match. The result
// still belongs to the parser.
tzOpenDMLRawStream* tzAviOpenDMLParser::GetStream(int n, StreamKind kind) const {
  if (n < 0) return nullptr;
  for (auto& s : streams) {
    if (!s || !tzIsStreamOfKind(*s, kind)) continue;
    if (n-- == 0) return s.get();
  }
  return nullptr;
}

bool tzAviOpenDMLParser::DumpChunks(const char* outputPath) const {
  // The path is empty when the constructor could not open the file.
  if (!outputPath || path.empty()) return false;
  FilePtr out(std::fopen(outputPath, "wb"));
  FilePtr in(std::fopen(path.c_str(), "rb"));
  if (!out || !in) return false;
  // End offsets of the lists open at this point, innermost last; their number is the depth of the
  // indentation.
  std::vector<uint64_t> ends;
  uint64_t pos = 0;
  for (;;) {
    uint64_t p = pos;
    unsigned char head[8];
    if (std::fread(head, 1, 8, in.get()) != 8) break;
    pos += 8;
    uint32_t code = U32(head);
    uint32_t size = U32(head + 4);
    std::string id;
    bool isList = code == tzFourCC("RIFF") || code == tzFourCC("LIST");
    if (isList) {
      // Unlike Walk, this enters every list, movi included, so the sample chunks are written out
      // too.
      ends.push_back(p + 8 + size);
      unsigned char type[4];
      if (std::fread(type, 1, 4, in.get()) != 4) break;
      pos += 4;
      id = CodeText(U32(type));
    } else {
      pos += uint64_t(size) + (size & 1);
      if (pos > uint64_t(INT64_MAX) || fseeko(in.get(), off_t(pos), SEEK_SET) != 0) break;
    }
    // Every list that ends here is closed, also a parent ending together with its last child,
    // so that the indentation shows the real depth of the next chunk.
    while (!ends.empty() && pos >= ends.back()) ends.pop_back();
    std::string c = CodeText(code);
    if (p < (uint64_t(1) << 32)) {
      if (isList)
        std::fprintf(out.get(), "%-11u: chunk %s length %d id %s\n", unsigned(p), c.c_str(), int(size), id.c_str());
      else
        std::fprintf(out.get(), "%-11u: chunk %s length %d\n", unsigned(p), c.c_str(), int(size));
    } else {
      int high = int(p >> 32), low = int(uint32_t(p));
      if (isList)
        std::fprintf(out.get(), "%d%d: chunk %s length %d id %s\n", high, low, c.c_str(), int(size), id.c_str());
      else
        std::fprintf(out.get(), "%d%d: chunk %s length %d\n", high, low, c.c_str(), int(size));
    }
    // The tabs follow the line break, so they indent the line of the next chunk: after a RIFF
    // header one tab is written, and its first child appears one step in.
    for (size_t d = 0; d < ends.size(); ++d) std::fputc('\t', out.get());
  }
  return true;
}
