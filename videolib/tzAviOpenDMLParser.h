#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "videolib/tzOpenDMLRawStream.h"

// Reads the structure of an AVI file by itself: walks the RIFF chunk tree once, collects the
// stream headers and formats, and builds every stream's sample table from the AVI 1.0 index
// ("idx1") or from the OpenDML indexes ("indx" super indexes and the standard indexes they
// point to). Files larger than one RIFF chunk continue in "AVIX" chunks, whose samples the
// OpenDML indexes list. Every size and position taken from the file is checked against the
// file before it is used; a malformed file fails with "failed to parse\n".
class tzAviOpenDMLParser {
 public:
  explicit tzAviOpenDMLParser(const char* path);
  ~tzAviOpenDMLParser();
  tzAviOpenDMLParser(const tzAviOpenDMLParser&) = delete;
  tzAviOpenDMLParser& operator=(const tzAviOpenDMLParser&) = delete;

  bool IsOk() const { return !failed; }
  int GetStreamCount() const { return streamCount; }
  // Number of streams of a kind (Video or Audio; Other counts nothing).
  int CountStreams(StreamKind kind) const;
  // The n-th stream of that kind in file order, or null.
  tzOpenDMLRawStream* GetStream(int n, StreamKind kind) const;
  // Writes a listing of the chunk tree (position, code, size, list type) to outputPath.
  bool DumpChunks(const char* outputPath) const;

 private:
  struct OpenList {
    uint32_t type;
    uint64_t end;
  };
  bool Walk();
  bool Read(void* data, size_t n);
  bool Seek(uint64_t at);
  bool ReadIndex(uint64_t chunkSize);
  bool ReadStandardIndexAt(uint64_t chunkPosition, tzOpenDMLRawStream& stream);
  bool ReadIdx1(uint64_t chunkSize);

  FilePtr file;
  uint64_t position = 0;
  std::string path;
  bool failed = false;
  bool absoluteOffsets = true;
  unsigned char mainHeader[56] = {};
  uint32_t totalFrames = 0;
  uint64_t moviOffset = 0;
  int streamCount = 0;
  std::vector<std::unique_ptr<tzOpenDMLRawStream>> streams;

  // Walk state.
  uint64_t fileSize = 0;
  int strhCount = -1, strfCount = -1, streamIndex = -1;
  bool sawOpenDMLIndex = false;
};
