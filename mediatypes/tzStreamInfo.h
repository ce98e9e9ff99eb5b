#pragma once
#include <cstdint>
#include <cstring>

// Our equivalents of the two platform records that describe an AVI stream. They keep the
// binary layout of the Windows records (140 and 40 bytes, little-endian) so that they can be
// read from and written to AVI headers directly.

// Kind of a raw stream of a container.
enum class StreamKind : int { Audio = 0, Video = 1, Other = 2 };

#pragma pack(push, 1)
struct tzRect16 {
  int16_t left, top, right, bottom;
};

// Stream information of one stream (the AVISTREAMINFOA record).
struct tzStreamInfo {
  uint32_t fccType = 0;     // 'vids', 'auds', ...
  uint32_t fccHandler = 0;  // codec or handler code
  uint32_t flags = 0;
  uint32_t caps = 0;
  uint16_t priority = 0;
  uint16_t language = 0;
  uint32_t scale = 0;  // frames per second = rate / scale
  uint32_t rate = 0;
  uint32_t start = 0;   // index of the first sample
  uint32_t length = 0;  // number of samples
  uint32_t initialFrames = 0;
  uint32_t suggestedBufferSize = 0;
  int32_t quality = 0;
  uint32_t sampleSize = 0;
  struct {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  } frame;  // frame rectangle
  uint32_t editCount = 0;
  uint32_t formatChangeCount = 0;
  char name[64] = {};
};

// Format of a video stream (the BITMAPINFOHEADER record); codec data or a palette may
// follow it in a format block.
struct tzBitmapInfoHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;  // positive: bottom-up rows for RGB
  uint16_t planes = 1;
  uint16_t bitCount = 0;
  uint32_t compression = 0;  // four-character code, 0 for uncompressed RGB
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};
#pragma pack(pop)

static_assert(sizeof(tzStreamInfo) == 140, "stream information record must be 140 bytes");
static_assert(sizeof(tzBitmapInfoHeader) == 40, "bitmap header must be 40 bytes");
