#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/BorderInfo.h"
#include "platform/FileHandle.h"
#include "logo/LogoMask.h"
#include "shots/BlockHistograms.h"
#include "shots/ShotPass.h"

// What logo matching and the border stage read of a shot's middle frame, kept from the shot
// pass so that the frame need not be decoded a second time: the frame's borders, measured
// while the whole frame is at hand, and the luma of the four logo corners (the mask's corner
// is known only once the pass has ended).
struct MiddleCropLayout {
  MiddleCropLayout(int frameWidth, int frameHeight);
  // Bytes of one record: the borders, then the corners one after another, row by row.
  size_t RecordBytes() const { return sizeof(BorderInfo) + cornerBytes * 4; }
  // From a luma plane whose rows lie `stride` bytes apart.
  void Cut(const uint8_t* luma, ptrdiff_t stride, uint8_t* record) const;
  // The corner region whose place the mask has, or -1.
  int CornerOf(int x, int y, int width, int height) const;
  static BorderInfo Borders(const uint8_t* record);
  const uint8_t* Corner(const uint8_t* record, int corner) const {
    return record + sizeof(BorderInfo) + cornerBytes * size_t(corner);
  }

  int frameWidth;
  int frameHeight;
  LogoRegion corners[4];
  size_t cornerBytes;
};

// Records of identified middle frames by frame number, for any number of writing workers and
// readers. Up to `memoryBytes` stay in memory; the rest goes to a temporary file that is
// unlinked as soon as it is made (below $TMPDIR, else /tmp) and closes with the object. A
// record that cannot be stored is left out: Get then fails and the caller decodes the frame.
class MiddleCropStore {
 public:
  MiddleCropStore(size_t recordBytes, size_t memoryBytes);
  MiddleCropStore(const MiddleCropStore&) = delete;
  MiddleCropStore& operator=(const MiddleCropStore&) = delete;

  void Put(int32_t frame, const uint8_t* record);
  // Copies the record of `frame` into `record`; false when there is none.
  bool Get(int32_t frame, uint8_t* record);
  size_t Stored() const { return where.size(); }
  size_t Spilled() const { return spilled; }

 private:
  struct Place {
    bool inMemory;
    size_t at;  // index into `memory`, or offset in the file
  };
  std::mutex mutex;
  size_t recordBytes;
  size_t memoryBytes;
  std::unordered_map<int32_t, Place> where;
  std::vector<std::vector<uint8_t>> memory;
  FileDescriptor file{-1};  // the spill file, unlinked
  bool fileFailed = false;
  size_t fileEnd = 0;
  size_t spilled = 0;
};

// One worker's view of the shot pass: it follows the cuts of the frames it reads itself (the
// cut decision depends only on a frame's difference and the three before it), keeps the
// records of the frames that can still be the middle of the open shot in a ring of
// `ringFrames` records, and stores the record of each shot's middle frame once the shot has
// ended within its frames. Shots it cannot follow whole (at the start of a run of frames, or
// too long for the ring) are left to a second decode; what it stores is only ever the
// record of the frame it names, so a wrong guess costs time, never a wrong value.
class MiddleFrameFollower {
 public:
  MiddleFrameFollower(const MiddleCropLayout& layout, int ringFrames, int detectorWidth, int detectorHeight,
                      int32_t frameCount, MiddleCropStore& store);
  void See(const PassFrame& f);

 private:
  void Restart(int32_t frame);
  void Publish(int32_t middle);
  void DropBelow(int32_t frame);

  const MiddleCropLayout& layout;
  MiddleCropStore& store;
  BlockHistograms detector;  // for its decision alone
  int32_t frameCount;
  int32_t lastMeasured;
  int32_t expected = -1;   // the frame that goes on from the last one seen
  int32_t validFrom = 0;   // the first frame of this run with a valid difference
  bool known = false;      // the open shot's start is known
  int32_t start = 0;
  size_t ringFrames;
  // ringFrames records, left uninitialised: the slots past the longest shot's window are
  // never touched and take no memory.
  std::unique_ptr<uint8_t[]> ring;
  std::vector<int32_t> framesIn;  // frame of each slot, oldest at `head`
  size_t head = 0;
  size_t count = 0;
};
