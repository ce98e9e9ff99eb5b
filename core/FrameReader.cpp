/*
 * Reads one frame at a time from a video source or a clip and hands out its luma plane, copying
 * only where the layout demands it. ReadLuma does the reading and records where the plane lies;
 * Read builds on it and copies the plane when its rows are padded, and Chroma returns the planes
 * belonging to that same read. A repeated index is answered from the recorded plane.
 */
#include "core/FrameReader.h"

#include <algorithm>
#include <cstring>

#include "core/FrameUtils.h"
#include "mediatypes/tzColorType.h"
#include "platform/Clip.h"
#include "platform/StoodInFrames.h"
#include "videolib/tzIVideoSource.h"

FrameReader::FrameReader(tzIVideoSource& s)
    : source(&s), width(std::max(s.GetWidth(), 0)), height(std::max(s.GetHeight(), 0)), colorType(s.GetColorType()) {
  lumaInFrame = FrameStartsWithLuma(colorType);
  Allocate(FrameBufferBytes(colorType, width, height));
}

FrameReader::FrameReader(Clip& c)
    : clip(&c), width(std::max(c.Info().width, 0)), height(std::max(c.Info().height, 0)), colorType(c.Info().colorType) {
  lumaInFrame = FrameStartsWithLuma(colorType);
  // A clip whose frames start with luma gets no buffer here; ReadFrame allocates one the first
  // time the clip offers no frame in place.
  if (!lumaInFrame) Allocate(0);
}

FrameReader::~FrameReader() = default;

void FrameReader::Allocate(size_t frameBytes) {
  if (frameBytes) frame = std::make_unique<uint8_t[]>(frameBytes);  // zero: no frame yet
  if (!lumaInFrame) AllocateLuma();
}

void FrameReader::AllocateLuma() {
  const size_t pixels = size_t(width) * size_t(height);
  luma = std::make_unique<uint8_t[]>(pixels > 0 ? pixels : 1);
}

const uint8_t* FrameReader::ReadFrame(int index) {
  if (source) {
    // A failed read keeps the old frame, and is reported at the end of the run.
    lastFailed = source->ReadFrame(frame.get(), index) != 0;
    if (lastFailed) NoteStoodInFrame("", index, source->GetFrameCount());
    return frame.get();
  }
  if (!frame) {
    if (const uint8_t* inPlace = clip->FrameInPlace(index)) {
      lastFailed = false;
      return inPlace;
    }
    const size_t bytes = ClipFrameSize(clip->Info());
    frame = std::make_unique<uint8_t[]>(bytes > 0 ? bytes : 1);  // zero: no frame yet
  }
  // A failed read keeps the old frame, and is reported at the end of the run.
  lastFailed = !clip->GetFrame(index, frame.get());
  if (lastFailed) NoteStoodInFrame("", index, clip->Info().frameCount);
  return frame.get();
}

PlaneView FrameReader::ReadLuma(int index) {
  if (index == lastIndex && current.data) return current;
  lastIndex = index;
  packed = false;
  lumaFromClip = false;
  whole = nullptr;
  // Once ReadFrame has allocated the frame buffer, later clip reads go through it, so a failed one
  // still finds the previous picture there.
  if (clip && lumaInFrame && !frame) {
    const PlaneView inPlace = clip->LumaInPlace(index);
    if (inPlace.data) {
      lastFailed = false;  // the clip stands in for frames it cannot produce itself
      lumaFromClip = true;
      return current = inPlace;
    }
  }
  whole = ReadFrame(index);
  if (lumaInFrame) return current = {whole, width};
  ExtractLumaOfType(colorType, luma.get(), whole, width, height);
  return current = {luma.get(), width};
}

ChromaView FrameReader::Chroma() {
  if (lastIndex < 0) return {};
  if (lumaFromClip) return clip->ChromaInPlace(lastIndex);
  if (!whole || colorType != tzColorType::YV12) return {};
  return PlainYv12Chroma(whole, width, height);
}

const uint8_t* FrameReader::Read(int index) {
  const PlaneView plane = ReadLuma(index);
  // A repeated index leaves packed set, because ReadLuma returns before clearing it, so the rows
  // are copied once. Extracted planes have a stride of width and skip the copy, whose target is
  // their own buffer.
  if (plane.stride == width || packed) return packed ? luma.get() : plane.data;
  if (!luma) AllocateLuma();
  for (int y = 0; y < height; ++y)
    std::memcpy(luma.get() + size_t(y) * size_t(width), plane.data + ptrdiff_t(y) * plane.stride, size_t(width));
  packed = true;
  return luma.get();
}
