#pragma once
// The frame index of a recording: every picture the decoder outputs, in display order, and
// every key packet, found by one demux-only pass over the file. Frames are identified by the
// byte position and the timestamp of the packet that starts them, so timestamp wraps, jumps
// and duplicates cannot make two frames look alike. The index is immutable once built and is
// shared between the clips that read the same file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct MediaSourceOptions;

// One picture as the decoder outputs it.
struct MediaFrameEntry {
  int64_t pos = -1;    // byte position of the packet that starts the picture (-1: unknown)
  int64_t ptsId = 0;   // that packet's pts modulo 2^33 (kNoPts when it has none)
  int64_t time = 0;    // place on the recording's monotonic timeline (time base of the stream)
  // Its data, or the data of a picture it refers to, was lost in transmission (the demuxer
  // flagged a packet of its GOP as corrupt): its decoded picture depends on where decoding
  // started and on the thread count, so it is not delivered.
  bool damaged = false;
};

// A packet from which decoding can start. keys[0] is always the stream's first packet,
// whether it is a key packet or not: decoding from the file start is always possible.
struct MediaKeyEntry {
  int64_t pos = -1;
  int64_t dts = 0;          // as the demuxer reports it (kNoPts when unknown)
  int64_t ptsId = 0;
  int64_t time = 0;         // timeline place of the key picture (INT64_MIN for keys[0])
  int32_t firstFrame = 0;   // first frame shown at or after the key picture
  // PacketSignature of the key packet, for packets numbered in decode order (MediaPacketReader);
  // their pos is then the position to seek to, at or before the key.
  uint64_t signature = 0;
};

class MediaIndex {
 public:
  static constexpr int64_t kNoPts = INT64_MIN;
  static constexpr uint32_t kVersion = 4;

  // The file the index belongs to: its size, modification time and a hash of its first and
  // last MiB, and the streams it holds.
  int64_t fileSize = 0;
  int64_t fileTimeNs = 0;
  uint64_t contentHash = 0;
  int streamCount = 0;
  int codecId = 0;       // of the video stream (AVCodecID)
  int streamWidth = 0;   // picture size the demuxer gives for the video stream
  int streamHeight = 0;
  int64_t packetCount = 0;  // packets of the video stream

  int stream = -1;
  int width = 0;
  int height = 0;
  int rateNum = 25;
  int rateDen = 1;
  bool seekByBytes = false;

  std::vector<MediaFrameEntry> frames;  // display order
  std::vector<MediaKeyEntry> keys;      // decode order

  int FrameCount() const { return int(frames.size()); }
  // The latest key from which frame n is decoded correctly: the last key whose picture is
  // shown at or before frame n.
  int SeekKeyFor(int n) const;
  // Whether the index describes the file's current state (size, modification time and the
  // content hash).
  bool Matches(const std::string& path) const;
  // The number of the frame with that identity (pos, ptsId), or -1. Needs Finish().
  int FindFrame(int64_t pos, int64_t ptsId) const;
  // The number of the frame with that ptsId, or -1: for packets numbered in decode order
  // (MediaPacketReader), whose byte positions the demuxer may report differently after a seek.
  int FindNumbered(int64_t ptsId) const;
  // Builds the lookups behind FindFrame and FindNumbered once the frames are final.
  void Finish();

 private:
  std::vector<int32_t> byIdentity;  // frame numbers ordered by (pos, ptsId)
  std::vector<int32_t> byPtsId;     // frame numbers ordered by ptsId
};

using MediaIndexPtr = std::shared_ptr<const MediaIndex>;

// Reads the cached index of path when it is valid, else scans the file (and caches the result
// when options.useIndexCache). Null on failure, with "FFMpegSource: cannot open 'x': why".
MediaIndexPtr LoadOrBuildMediaIndex(const std::string& path, const MediaSourceOptions& options,
                                    std::string* error);

// The cache files: beside the input, and in the user's cache folder.
std::string MediaIndexPathBeside(const std::string& path);
std::string MediaIndexPathInCache(const std::string& path);

// Index file I/O. Saving writes a new temporary file beside `file`, syncs it and renames it
// over `file`; it never writes through a symbolic link. Loading returns null when the file is
// missing, damaged, of another version, not about the given input, or claims more than the
// input holds (frames, packets, picture size, the stream): such an index is never used.
bool SaveMediaIndex(const MediaIndex& index, const std::string& file);
std::shared_ptr<MediaIndex> LoadMediaIndex(const std::string& file, const std::string& input);

// The size and modification time (ns) of a file, as an index records them.
bool MediaFileStamp(const std::string& path, int64_t* size, int64_t* timeNs);

// The hash of a file's first and last MiB that identifies a recording; 0 when it cannot be
// read.
uint64_t MediaContentHash(const std::string& path);
