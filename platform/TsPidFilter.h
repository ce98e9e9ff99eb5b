#pragma once
// A 188-byte transport stream as a demuxer sees it when only some of its PIDs are wanted: an
// FFmpeg I/O context over the file that hands on the packets of those PIDs and drops all
// others before the demuxer reads them, so that reading one audio stream does not cost a
// pass over every video packet. Positions the demuxer reports (AVPacket::pos) are positions
// in the filtered bytes; Original turns them back into positions in the file.
//
// The filtered bytes are the demuxer's view only while the file stays simple: every packet
// starts with the sync byte at a multiple of 188 and the table PIDs (PAT, PMT) carry the same
// packet throughout, and the demuxer seeks back no further than the recent bytes. When any of
// that fails the filter stops with end of file and Broken() says so; the caller reads that
// part again through the plain file.
#include <cstdint>
#include <string>
#include <vector>

struct AVIOContext;

class TsPidFilter {
 public:
  // The filtered bytes behind this position are those of the file from JumpTarget onwards:
  // a demuxer's byte seek to kJump + p goes on at the first packet boundary at or after p.
  static constexpr int64_t kJump = int64_t(1) << 48;
  static constexpr int kPacketSize = 188;

  TsPidFilter() = default;
  TsPidFilter(const TsPidFilter&) = delete;
  TsPidFilter& operator=(const TsPidFilter&) = delete;
  ~TsPidFilter();

  // Opens path and hands on the packets of `keep`; those of `tables` are handed on too and
  // must not change. False (with *why) when the file cannot be opened or no I/O context made.
  bool Open(const std::string& path, const std::vector<int>& keep, const std::vector<int>& tables, std::string* why);
  // For AVFormatContext::pb (with AVFMT_FLAG_CUSTOM_IO); owned by the filter.
  AVIOContext* Io() const { return io; }
  // The file position of a position in the filtered bytes (-1 when it is not known, or was
  // handed on too long ago).
  int64_t Original(int64_t filtered) const;
  // Why the filtered bytes stopped short of the file's end; empty while they are whole.
  const std::string& Broken() const { return broken; }

  // The callbacks of the I/O context.
  int Read(uint8_t* buf, int size);
  int64_t Seek(int64_t offset, int whence);

 private:
  struct Run {
    int64_t filtered;  // first filtered byte of a run of packets that lie back to back in the file
    int64_t original;  // its file position
  };
  // Makes the packet at `cursor` available in chunk; false at the end of the file (or on a
  // read error, which breaks the filter).
  bool Fill();
  // Goes on at file position `original` (a packet start) with filtered position `filtered`,
  // skipping the first `skip` bytes of that packet.
  void Restart(int64_t original, int64_t filtered, int skip);
  bool Kept(const uint8_t* packet);

  int fd = -1;
  AVIOContext* io = nullptr;
  std::vector<uint8_t> chunk;  // file bytes [chunkStart, chunkStart + chunkSize)
  int64_t chunkStart = 0;
  int64_t chunkSize = 0;
  int64_t cursor = 0;    // file position of the next packet to look at
  int64_t filtered = 0;  // filtered position of the next byte handed on
  int skip = 0;          // bytes of the next kept packet already handed on (or to skip)
  std::vector<Run> runs;
  std::vector<uint8_t> keepPid;  // by PID: 0 dropped, 1 kept, 2 a table (kept and unchanging)
  struct Table {
    int pid;
    bool seen;
    uint8_t packet[kPacketSize];  // its first packet
  };
  std::vector<Table> tables;
  std::string broken;
};
