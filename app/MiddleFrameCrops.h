#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/BorderInfo.h"
#include "core/StageResults.h"
#include "platform/FileHandle.h"
#include "logo/LogoMask.h"
#include "shots/BlockHistograms.h"
#include "shots/ShotPass.h"

// The part of a logo corner a record keeps, in the corner region's coordinates; corner -1
// keeps none of it (the borders alone).
struct CropBox {
  int corner = -1;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // Whether this box holds all of `part`: nothing when part keeps no corner, else the same
  // corner around it.
  bool Holds(const CropBox& part) const;
};

// What logo matching and the border stage read of a shot's middle frame, kept from the shot
// pass so that the frame need not be decoded a second time: the frame's borders, measured
// while the whole frame is at hand, and the luma of the part of a logo corner where the logo
// seems to be so far (the mask is known only once the pass has ended; a record whose part
// does not hold what the final mask reads is not used).
struct MiddleCropLayout {
  MiddleCropLayout(int frameWidth, int frameHeight);
  static constexpr size_t kHeaderBytes = sizeof(BorderInfo) + sizeof(CropBox);
  // Bytes of a record of that box: the borders, the box, then the box's luma row by row.
  size_t RecordBytes(const CropBox& box) const;
  // Writes the record of a frame, from a luma plane whose rows lie `stride` bytes apart;
  // returns its bytes.
  size_t Cut(const uint8_t* luma, ptrdiff_t stride, const CropBox& box, uint8_t* record) const;
  static BorderInfo Borders(const uint8_t* record);
  static CropBox BoxOf(const uint8_t* record);
  // The corner region of the record's corner (cornerWidth x cornerHeight bytes), its box
  // from the record and zero around it.
  void Region(const uint8_t* record, uint8_t* region) const;
  // The corner of the mask's region (-1: none) and the box of its pixels with the neighbours
  // their edges are measured from: what a record must hold to match that mask exactly.
  CropBox NeededBy(const LogoMask& mask) const;
  // A box for the logo found so far in a corner (PersistentLogo's mask, cornerWidth x
  // cornerHeight): its pixels' bounds with a margin for the pixels more samples may add.
  CropBox GuessFor(int corner, const uint8_t* logoMask) const;

  int frameWidth;
  int frameHeight;
  LogoRegion corners[4];
  int cornerWidth;
  int cornerHeight;
};

// The box the workers keep of their frames, guessed from the logo edge sums all workers have
// gathered so far: the newest guess, from the most samples. A guess of no logo is no guess.
class MiddleCropGuess {
 public:
  void Offer(int samples, const CropBox& box);
  CropBox Current() const;

 private:
  mutable std::mutex mutex;
  CropBox box;
  int samples = 0;
};

// Records of identified middle frames by frame number, of any size, for any number of writing
// workers and readers. Up to `memoryBytes` stay in memory; the rest goes to a temporary file that is
// unlinked as soon as it is made (below $TMPDIR, else /tmp) and closes with the object. The
// file grows to at most `fileBytes`, or when that is 0 to what SpillFileLimit allows in its
// folder. A record that cannot be stored is left out: Get then fails and the caller decodes
// the frame. A frame stored again takes the later record unless the box of the one it holds
// holds its box.
class MiddleCropStore {
 public:
  explicit MiddleCropStore(size_t memoryBytes, size_t fileBytes = 0);
  MiddleCropStore(const MiddleCropStore&) = delete;
  MiddleCropStore& operator=(const MiddleCropStore&) = delete;

  void Put(int32_t frame, const uint8_t* record, size_t bytes);
  // Copies the record of `frame` into `record`; false when there is none.
  bool Get(int32_t frame, std::vector<uint8_t>& record);
  size_t Stored() const { return where.size(); }
  size_t Spilled() const { return spilled; }

 private:
  struct Place {
    bool inMemory;
    size_t at;  // index into `memory`, or offset in the file
    size_t bytes;
  };
  std::mutex mutex;
  size_t memoryBytes;
  size_t memoryUsed = 0;
  std::unordered_map<int32_t, Place> where;
  std::vector<std::vector<uint8_t>> memory;
  FileDescriptor file{-1};  // the spill file, unlinked
  bool fileFailed = false;
  size_t fileLimit;
  size_t fileEnd = 0;
  size_t spilled = 0;
};

// The most the spill file open at `fd` may grow to: a quarter of the space free in its file
// system, or kMemoryBackedSpillBytes where that file system keeps its files in memory (tmpfs,
// as /tmp is on many systems, or ramfs), where it would count against the machine's memory
// beside the process's own (39 MB for 5 minutes of 1080p, about 150 MB for 2 hours). 0, so
// that nothing is spilled, when the file system cannot be asked.
constexpr size_t kMemoryBackedSpillBytes = size_t(128) << 20;
size_t SpillFileLimit(int fd);

// The bytes of a follower's ring, mapped on their own: a page takes memory once a record is
// written into it, and gives it back when the records in it leave the ring, so that the ring
// holds about what its window holds, not the most it ever held.
struct MiddleRingMemory {
  explicit MiddleRingMemory(size_t bytes);
  ~MiddleRingMemory();
  MiddleRingMemory(const MiddleRingMemory&) = delete;
  MiddleRingMemory& operator=(const MiddleRingMemory&) = delete;
  // Hands back the whole pages within; spans that follow one another are gathered and handed
  // back a megabyte at a time, since each call costs every core the process runs on a flush
  // of its address cache (6,000 calls, a fifth of a second of system time, on 10 minutes of
  // SD).
  void Release(size_t at, size_t bytes);
  // To be called before bytes are written at `at`: what was released there and not yet handed
  // back is handed back first, so that no write is lost to it.
  void Claim(size_t at, size_t bytes);
  void Flush();
  uint8_t* data;
  size_t size;

 private:
  size_t pendingFrom = 0, pendingTo = 0;
};

// One worker's view of the shot pass: it follows the cuts of the frames it reads itself (the
// cut decision depends only on a frame's difference and the three before it), keeps the
// records of the frames that can still be the middle of the open shot in a ring of
// `ringBytes`, each with the box `guess` names at the time, and stores the record of each
// shot's middle frame once the shot has ended within its frames. For a shot that goes on
// past either end of a run of frames it stores what may be the middle: at the run's end the
// frames of its ring, and at its start, once the first cut is known, those of the first half
// (the worker of the frames on the other side stores the rest). Shots too long for the ring
// are left to a second decode; what it stores is only ever the
// record of the frame it names, so a wrong guess costs time, never a wrong value.
class MiddleFrameFollower {
 public:
  MiddleFrameFollower(const MiddleCropLayout& layout, size_t ringBytes, int detectorWidth, int detectorHeight,
                      int32_t frameCount, MiddleCropStore& store, const MiddleCropGuess& guess);
  void See(const PassFrame& f);
  // After the last frame of the pass: stores what may be the middle of the shot open at the
  // end of the run.
  void Finish();

 private:
  void Restart(int32_t frame);
  void Publish(int32_t middle);
  void PublishRange(int32_t first, int32_t last);  // the records of frames first .. last
  void DropBelow(int32_t frame);
  void Clear();  // drops every record

  // Twice the entries, up to mostEntries, when all are taken.
  void GrowEntries();
  // Where the next record of `bytes` goes in the ring, or false when it is full.
  bool Place(size_t bytes, size_t* at) const;
  // For a full ring: cuts the records of larger boxes than `box` (records cut before the
  // guess narrowed) down to it and closes the gaps; false when that frees nothing.
  bool Shrink(const CropBox& box);

  const MiddleCropLayout& layout;
  MiddleCropStore& store;
  const MiddleCropGuess& guess;
  BlockHistograms detector;  // for its decision alone
  int32_t frameCount;
  int32_t lastMeasured;
  int32_t expected = -1;   // the frame that goes on from the last one seen
  int32_t validFrom = 0;   // the first frame of this run with a valid difference
  bool known = false;      // the open shot's start is known
  bool prefix = false;     // the open shot began before the run, whose first frame is runStart
  int32_t runStart = 0;
  int32_t start = 0;
  size_t ringBytes;
  MiddleRingMemory ring;
  // The records in the ring, oldest at `head`, each in one piece; a record that does not fit
  // before the ring's end goes to its start.
  struct Entry {
    int32_t frame;
    size_t at;
    size_t bytes;
  };
  // As many as the longest window has needed so far: records of a large box are few in a ring,
  // while the entries of records of their header alone would take a third of its bytes.
  size_t mostEntries;
  std::vector<Entry> entries;
  size_t head = 0;
  size_t count = 0;
  CropBox shrunkTo;  // the box of the last Shrink, which need not run again for it
};
