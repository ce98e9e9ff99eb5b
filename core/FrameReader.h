#pragma once
#include <cstdint>
#include <memory>

#include "platform/Clip.h"
class tzIVideoSource;

// The frame a stage reads by number and its luma plane, with the buffers allocated once for
// the whole stage. It reads either from a video source (the analyzer's own) or from a clip
// of the frame server (a worker's); frames of a planar layout have their luma plane first and
// are read in place, others (YUY2, UYVY, RGB) have it extracted into a plane of our own.
// Stages ask for their frames in ascending order, which lets the source decode on instead of
// seeking. Asking again for the frame read last reads nothing. A failed read keeps the
// previous content (zero before the first frame) and is noted for the warning at the end of
// the run.
//
// ReadLuma hands out the luma plane where it lies, which for a clip of a decoded recording is
// the decoder's own picture with its padded rows: valid only until the next read through
// this reader (or its clip), which may give the picture back to the decoder.
class FrameReader {
 public:
  explicit FrameReader(tzIVideoSource& source);
  explicit FrameReader(Clip& clip);
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Reads frame `index` and returns its luma plane, width * height bytes (copied out of
  // the picture where that has padded rows).
  const uint8_t* Read(int index);
  // Reads the frame after the last one, which the clip decodes on to.
  const uint8_t* ReadNext() { return Read(lastIndex + 1); }
  // Reads frame `index` and returns its luma plane in place: rows of width bytes, `stride`
  // bytes apart (at least width).
  PlaneView ReadLuma(int index);
  PlaneView ReadNextLuma() { return ReadLuma(lastIndex + 1); }

  // The chroma planes of the frame read last, valid as long as its luma plane; null data
  // where the frame has no planar chroma (packed and RGB layouts, grey pictures).
  ChromaView Chroma();

  // Whether the frame read last could not be read and holds the previous content instead.
  bool LastReadFailed() const { return lastFailed; }

  int Width() const { return width; }
  int Height() const { return height; }

 private:
  const uint8_t* ReadFrame(int index);  // the whole frame in the source's layout
  void Allocate(size_t frameBytes);
  void AllocateLuma();

  tzIVideoSource* source = nullptr;
  Clip* clip = nullptr;
  int width = 0;
  int height = 0;
  int colorType = 0;
  bool lumaInFrame = false;
  int lastIndex = -1;
  bool lastFailed = false;
  PlaneView current;                 // the luma plane of the frame read last
  bool lumaFromClip = false;         // `current` came from the clip's LumaInPlace
  const uint8_t* whole = nullptr;    // else the whole frame read last
  bool packed = false;               // `luma` holds a copy of it
  std::unique_ptr<uint8_t[]> frame;  // not for clips that keep their frame
  // For layouts without the luma plane first, and for copies of planes with padded rows.
  std::unique_ptr<uint8_t[]> luma;
};
