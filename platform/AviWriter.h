#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediatypes/tzStreamInfo.h"
#include "platform/FileHandle.h"

// Stand-in for the writing side of the AVI file layer: a RIFF AVI file with one or more
// streams whose samples are appended in order. Files stay AVI 1.0 (one "RIFF" chunk with an
// "idx1" index) while they are small; once a RIFF chunk would grow past the part limit
// (1 GiB) the file goes on in "AVIX" parts and gets OpenDML indexes: an "ix##" standard index
// at the end of every part's movi list and an "indx" super index per stream, for which room
// is kept in the headers from the start. Readers that know only AVI 1.0 see the first part.
class AviWriter {
 public:
  static constexpr uint64_t kPartLimit = uint64_t(1) << 30;

  // Creates (or empties) path. Null with a one-line reason when the file cannot be created.
  static std::unique_ptr<AviWriter> Create(const char* path, std::string* error, uint64_t partLimit = kPartLimit);
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Adds a stream before the first sample is written; returns its number or -1. The format is
  // the "strf" record (a bitmap header for video, a wave format for audio). A name is kept
  // from info.name.
  int AddStream(const tzStreamInfo& info, const void* format, int formatSize);
  // Replaces a stream's format while nothing has been written yet.
  bool SetFormat(int stream, const void* format, int formatSize);
  // Appends one sample; false when the file cannot be written.
  bool WriteSample(int stream, const void* data, int size, bool key);
  // Writes the indexes and headers and closes the file; false on a write error. Called by the
  // destructor when not called before.
  bool Finish();

  int SampleCount(int stream) const;

 private:
  struct Part {  // one RIFF chunk's share of a stream
    uint64_t indexPosition = 0;  // where its "ix##" chunk lies
    uint32_t indexSize = 0;      // its size with the chunk header
    uint32_t duration = 0;       // samples in the part
  };
  struct Entry {
    uint64_t dataPosition;
    uint32_t size;
    bool key;
  };
  struct Stream {
    tzStreamInfo info;
    std::vector<uint8_t> format;
    std::vector<Entry> current;  // the samples of the part being written
    std::vector<Part> parts;
    uint32_t count = 0;
    uint32_t firstPartCount = 0;
    uint32_t largest = 0;
  };
  AviWriter() = default;
  bool Begin();
  bool BeginPart();
  bool EndPart(bool openDml);
  bool Put(const void* data, size_t n);
  bool Put32(uint32_t v);
  bool Put16(uint16_t v);
  bool PutCode(const char* code);
  bool PatchSize(uint64_t chunkPosition, uint64_t end);
  bool WriteHeaders();
  uint64_t Tell() const { return position; }
  bool SeekTo(uint64_t at);

  FilePtr file;
  uint64_t position = 0;
  uint64_t partLimit = kPartLimit;
  std::vector<Stream> streams;
  bool begun = false;
  bool finished = false;
  bool failed = false;
  int partNumber = 0;        // 0: the "AVI " chunk, then the AVIX parts
  uint64_t riffPosition = 0;  // of the current RIFF chunk
  uint64_t moviPosition = 0;  // of the current movi LIST
  uint64_t firstMoviEnd = 0;  // where the first part's movi list and RIFF chunk end
  uint64_t firstRiffEnd = 0;
  std::vector<uint8_t> idx1;  // entries of the first part
};
