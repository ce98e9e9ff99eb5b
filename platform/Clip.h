#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A clip of the frame server: a sequence of uncompressed frames of one size and layout.
// Scripts build clips from sources and filters; the AVI file layer presents a script's
// resulting clip as a file with one raw video stream.
struct ClipInfo {
  int width = 0;
  int height = 0;
  int colorType = 5;  // tzColorType::YV12 or tzColorType::YUY2
  int frameCount = 0;
  int rateNum = 25;   // frames per second = rateNum / rateDen
  int rateDen = 1;
};

// A plane of 8-bit samples as it lies in memory.
struct PlaneView {
  const uint8_t* data = nullptr;
  ptrdiff_t stride = 0;  // bytes from one row to the next
};

// The two chroma planes of a picture as they lie in memory, each `width` by `height`
// samples; null data where the picture has none (grey) or they do not lie apart.
struct ChromaView {
  PlaneView u, v;
  int width = 0;
  int height = 0;
};

class Clip {
 public:
  virtual ~Clip() = default;
  virtual const ClipInfo& Info() const = 0;
  // Writes frame n in the plain layout of the colour type (YV12: Y plane, then V, then U,
  // rows without padding; YUY2: rows of 2*width bytes) into dst, which holds
  // FrameSize(Info()) bytes. Frame numbers outside 0..frameCount-1 are clamped into it.
  // False when the frame cannot be produced at all; dst then keeps its content.
  virtual bool GetFrame(int n, uint8_t* dst) = 0;
  // Frame n in the same layout, read in place from the clip's own buffer, which keeps it
  // until the next call on the clip; when the frame cannot be produced the buffer keeps the
  // frame it had. Null for clips that keep no such buffer: the caller then reads a copy with
  // GetFrame. Saves a frame copy and its memory for readers of one frame at a time.
  virtual const uint8_t* FrameInPlace(int) { return nullptr; }
  // The frames where the clip's decoding starts afresh (a source's key frames), ascending:
  // reading one of them after a frame elsewhere decodes no earlier picture, which any other
  // frame may need. Empty when the clip does not know them (raw frames, joins): readers
  // then cannot tell one frame from another as a place to start.
  virtual std::vector<int32_t> KeyFrames() const { return {}; }
  // The luma plane of frame n where it lies: `width` bytes a row, rows `stride` bytes apart,
  // which may be the decoder's own picture. Valid only until the next call on the clip, which
  // may give the picture back to the decoder. When the frame cannot be produced the plane is
  // the one of the frame shown before. Null data for clips that keep no such picture: the
  // caller then reads through FrameInPlace or GetFrame. Saves the copy of the whole picture
  // for readers of luma alone.
  virtual PlaneView LumaInPlace(int) { return {}; }
  // The chroma planes of frame n where they lie, with the same validity as LumaInPlace. Null
  // data for clips that keep no such picture, or whose picture has no separate planes.
  virtual ChromaView ChromaInPlace(int) { return {}; }
};

using ClipPtr = std::shared_ptr<Clip>;

// The chroma planes of a frame in the plain YV12 layout: the Y plane, then V, then U, each
// (width / 2) by (height / 2).
inline ChromaView PlainYv12Chroma(const uint8_t* frame, int width, int height) {
  const int w = width / 2, h = height / 2;
  const uint8_t* v = frame + size_t(width) * size_t(height);
  return {{v + size_t(w) * size_t(h), w}, {v, w}, w, h};
}

// Bytes of one frame in the plain layout of the clip's colour type.
inline size_t ClipFrameSize(const ClipInfo& info) {
  size_t w = size_t(info.width), h = size_t(info.height);
  if (info.colorType == 3) return w * h * 2;  // YUY2
  return w * h + 2 * ((w / 2) * (h / 2));      // YV12
}
