#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "mediatypes/tzColorType.h"
#include "platform/FileHandle.h"
#include "videolib/tzIRawDataStream.h"

// One sample of a stream: where its chunk lies in the file.
struct IndexEntry {
  uint32_t chunkCode = 0;
  uint32_t flags = 0;    // 0x10: key frame
  uint64_t offset = 0;   // position of the chunk header, absolute or relative to the movi list
  uint32_t size = 0;     // the chunk's data size
  uint32_t unused = 0;
};
static_assert(sizeof(IndexEntry) == 24);

// One stream of a file parsed by tzAviOpenDMLParser: reads samples straight from the file by
// the positions of its sample table, through a read-only handle of its own.
class tzOpenDMLRawStream : public tzIRawDataStream {
 public:
  tzOpenDMLRawStream(const char* path, const unsigned char (&header)[56], uint64_t fileSize);
  ~tzOpenDMLRawStream() = default;
  tzOpenDMLRawStream(const tzOpenDMLRawStream&) = delete;
  tzOpenDMLRawStream& operator=(const tzOpenDMLRawStream&) = delete;

  bool IsVideo() override;
  bool IsAudio() override;
  bool ReadSample(int index, void* buffer, int bufferSize, int* bytesRead) override;
  bool GetInfo(tzStreamInfo* info) override;
  bool IsKeyFrame(int index) override;
  int GetLength() override;
  int GetStart() override;
  int GetEnd() override;
  int GetFormatSize() override;
  bool ReadFormat(void* buffer, int bufferSize) override;

  // Building by the parser.
  void SetFormat(std::vector<unsigned char> data) { format = std::move(data); }
  bool Append(const IndexEntry& entry);
  bool Reserve(uint64_t count);
  void Finish(int streamIndex, uint64_t moviOffset, bool absoluteOffsets);
  uint32_t HeaderLength() const;
  StreamKind Kind() const { return kind; }

 private:
  const IndexEntry* Entry(int index);
  uint64_t DataPosition(const IndexEntry& e) const;

  FilePtr file;
  uint64_t position = 0;
  int index = -1;
  StreamKind kind;
  unsigned char header[56];
  std::vector<unsigned char> format;
  std::vector<IndexEntry> entries;
  bool absoluteOffsets = true;
  uint64_t moviOffset = 0;
  uint64_t fileSize;
};
