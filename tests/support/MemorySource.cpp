/*
 * Turns a painter callback's luma plane into whole frames in the source's colour type, with
 * neutral chroma. ReadFrame only checks and sets the position, then hands over to ReadNextFrame,
 * which paints, logs the index and steps on, so random and sequential reads share one position and
 * one log. The luma plane is a single buffer overwritten by each painted frame.
 */
#include "tests/support/MemorySource.h"

#include <cstring>

#include "mediatypes/tzColorType.h"
#include "videolib/tzText.h"

MemorySource::MemorySource(int w, int h, int n, int type, LumaPainter p)
    : width(w), height(h), frameCount(n), colorType(type), painter(std::move(p)), luma(size_t(w) * h) {}

size_t MemorySource::FrameSize() const {
  size_t w = size_t(width), h = size_t(height);
  switch (colorType) {
    case tzColorType::YUY2:
    case tzColorType::UYVY: return 2 * w * h;
    // RGB24 rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to
    // 16. Paint has to use the same row length.
    case tzColorType::RGB24: return ((3 * w + 3) & ~size_t(3)) * h;
    case tzColorType::RGB32: return 4 * w * h;
    default: return w * h + 2 * ((w / 2) * (h / 2));
  }
}

void MemorySource::Paint(int index, unsigned char* buffer) {
  painter(index, luma.data(), width, height);
  const size_t n = size_t(width) * height;
  switch (colorType) {
    case tzColorType::YUY2:
      for (size_t i = 0; i < n; ++i) {
        buffer[2 * i] = luma[i];
        buffer[2 * i + 1] = 128;
      }
      break;
    case tzColorType::RGB24:
    case tzColorType::RGB32: {
      // Grey pixels, rows bottom row first.
      const int bpp = colorType == tzColorType::RGB24 ? 3 : 4;
      const size_t row = colorType == tzColorType::RGB24 ? ((3 * size_t(width) + 3) & ~size_t(3)) : 4 * size_t(width);
      // Clears what the loop below never writes, the row padding and the fourth byte of RGB32, so
      // equal frames compare equal byte for byte.
      std::memset(buffer, 0, row * height);
      for (int y = 0; y < height; ++y) {
        unsigned char* out = buffer + size_t(height - 1 - y) * row;
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 3; ++c) out[x * bpp + c] = luma[size_t(y) * width + x];
      }
      break;
    }
    default:
      std::memcpy(buffer, luma.data(), n);
      std::memset(buffer + n, 128, FrameSize() - n);
  }
}

int MemorySource::ReadFrame(unsigned char* buffer, int frameIndex) {
  if (IsBadFrameNumber(frameIndex)) return 10;
  current = frameIndex;
  return ReadNextFrame(buffer);
}

int MemorySource::ReadNextFrame(unsigned char* buffer) {
  // Past the last frame this also returns 0, but leaves the buffer and the log untouched;
  // IsEndOfStream tells the two cases apart.
  if (IsEndOfStream()) return 0;
  Paint(current, buffer);
  readLog.push_back(current);
  ++current;
  return 0;
}

int MemorySource::ReadVideoFrame(tzVideoFrame&, int) { return 1; }
int MemorySource::ReadNextVideoFrame(tzVideoFrame&) { return 1; }

void MemorySource::GetDescription(char* text, int size) { tzFormatText(text, size, "memory source"); }
void MemorySource::GetFormatDescription(char* text, int size) { tzFormatText(text, size, "memory source"); }
void MemorySource::GetErrorText(int code, char* text, int size) { tzFormatText(text, size, "memory source error %d", code); }
