/*
 * Loads a 24-bit BMP completely into memory and hands it out as a one-frame video source. Open
 * validates the headers and size against the file, reads the rows and puts them in bottom-up
 * order; the members describing the picture are set only once all that has succeeded. Reads then
 * copy from that buffer, and one flag, shared by the plain and frame-object reads, records whether
 * the frame has been delivered.
 */
#include "videolib/tzBmpSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include "videolib/tzFile.h"
#include "videolib/tzFrameObjectIO.h"
#include "videolib/tzText.h"

namespace {

// The message of each error code, in the order of the codes.
constexpr tzErrorText<tzBmpSourceError::Code> kErrors[] = {
    {tzBmpSourceError::None, "No error occured!"},
    {tzBmpSourceError::Reader, "Error in YUV reader!"},
    {tzBmpSourceError::OpenFile, "Failed to open file! File is missed or corrupted."},
    {tzBmpSourceError::OutOfMemory, "Unrecognized error!"},
    {tzBmpSourceError::BadFile, "Failed to open file! File is missed or corrupted."},
    {tzBmpSourceError::BadFrameNumber, "Bad frame number occured!"},
};
// A code added to the enum without a message here stops the build.
static_assert(std::size(kErrors) == tzBmpSourceError::Count && tzErrorTableInOrder(kErrors));

// File header plus info header; the pixel rows are read directly after them, from byte 54.
constexpr int kHeadersBytes = 14 + 40;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: 36 00 00 00
// gives 54.
uint32_t Get32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Offsets count from the info header. Width and height are converted to signed values because a
// negative height carries the row order.
tzBitmapInfoHeader ParseInfoHeader(const unsigned char* p) {
  tzBitmapInfoHeader h;
  h.size = Get32(p);
  h.width = int32_t(Get32(p + 4));
  h.height = int32_t(Get32(p + 8));
  h.planes = Get16(p + 12);
  h.bitCount = Get16(p + 14);
  h.compression = Get32(p + 16);
  h.sizeImage = Get32(p + 20);
  h.xPelsPerMeter = int32_t(Get32(p + 24));
  h.yPelsPerMeter = int32_t(Get32(p + 28));
  h.clrUsed = Get32(p + 32);
  h.clrImportant = Get32(p + 36);
  return h;
}

}  // namespace

// The path is stored before the file is opened, so GetErrorText can name the file after a failed
// Open. The other members stay as Close left them until the end.
int tzBmpSource::Open(const char* newPath) {
  Close();
  if (!newPath) return tzBmpSourceError::OpenFile;
  path = tzCopyPath(newPath);
  if (!path) return tzBmpSourceError::OutOfMemory;
  tzFilePtr file = tzOpenFile(newPath, "rb");
  if (!file) return tzBmpSourceError::OpenFile;
  // Measuring also moves the position back to the start, which the header read below relies on.
  const int64_t fileSize = tzFileSize(file.get());
  unsigned char headers[kHeadersBytes];
  // The file header is not examined.
  if (std::fread(headers, sizeof headers, 1, file.get()) != 1)
    return tzBmpSourceError::BadFile;
  const tzBitmapInfoHeader read = ParseInfoHeader(headers + 14);
  if (read.size != 40 || read.bitCount != 24) return tzBmpSourceError::BadFile;
  // The size comes from the file: check it against what the file can hold before allocating.
  // INT32_MIN has no positive height.
  if (read.width < 0 || read.height == INT32_MIN) return tzBmpSourceError::BadFile;
  // Widened to 64 bits before negating.
  const int64_t rows = read.height < 0 ? -int64_t(read.height) : int64_t(read.height);
  // Rounds up to a multiple of 4: a width of 5 gives 15 bytes, 15 + 3 = 18, and clearing the low
  // two bits leaves 16.
  const int64_t rowSize = (3 * int64_t(read.width) + 3) & ~int64_t(3);
  // Also keeps the product below in range.
  if (rows > 0 && rowSize > INT32_MAX / rows)
    return tzBmpSourceError::BadFile;
  const int64_t bytes = rowSize * rows;
  if (bytes > INT32_MAX || fileSize < 0 || bytes > fileSize - kHeadersBytes) return tzBmpSourceError::BadFile;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size_t(bytes)]);
  if (!buffer) return tzBmpSourceError::OutOfMemory;
  if (bytes > 0 && std::fread(buffer.get(), size_t(bytes), 1, file.get()) != 1) return tzBmpSourceError::BadFile;
  if (read.height < 0 && rowSize > 0) {  // stored top row first: turn into bottom-up order
    // Swaps whole rows from the outside inwards; with an odd count the middle row stays where it
    // is.
    for (int64_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(buffer.get() + top * rowSize, buffer.get() + (top + 1) * rowSize,
                       buffer.get() + bottom * rowSize);
  }
  // The height keeps its sign here although the rows are now bottom-up; GetHeight returns it
  // without the sign.
  header = read;
  pixels = std::move(buffer);
  pixelSize = int(bytes);
  frameRead = false;
  return 0;
}

// The index is checked first, so a bad one leaves the delivered flag alone. Clearing the flag
// makes the picture available again.
int tzBmpSource::ReadFrame(unsigned char* buffer, int frameIndex) {
  if (frameIndex != 0) return tzBmpSourceError::BadFrameNumber;
  frameRead = false;
  return ReadNextFrame(buffer);
}

int tzBmpSource::ReadNextFrame(unsigned char* buffer) {
  if (frameRead || !pixels || pixelSize == 0 || !buffer) return tzBmpSourceError::Reader;
  // The frame-object reads pass the picture's own buffer as scratch; the data is then already in
  // place, and memcpy must not be given overlapping ranges.
  if (buffer != pixels.get()) std::memcpy(buffer, pixels.get(), size_t(pixelSize));
  frameRead = true;
  return 0;
}

// The picture's own pixel buffer serves as the plain frame that padded frames import.
int tzBmpSource::ReadVideoFrame(tzVideoFrame& frame, int frameIndex) {
  if (frameIndex != 0) return tzBmpSourceError::BadFrameNumber;
  frameRead = false;
  return ReadVideoFrameVia(*this, frame, frameIndex, pixels.get());
}

// Shares the delivered flag with the plain reads, so a picture already taken by ReadNextFrame is
// not delivered again here.
int tzBmpSource::ReadNextVideoFrame(tzVideoFrame& frame) { return ReadNextVideoFrameVia(*this, frame, pixels.get()); }

int tzBmpSource::Close() {
  header = tzBitmapInfoHeader{};
  header.size = 0;
  path.reset();
  pixels.reset();
  pixelSize = 0;
  frameRead = false;
  return 0;
}

// The text is emptied first because without a path nothing else is written before the append.
void tzBmpSource::GetDescription(char* text, int size) {
  if (!text || size <= 0) return;
  text[0] = '\0';
  if (path) tzFormatText(text, size, "file \"%s\" ", path->c_str());
  tzAppendText(text, size, "width %i height %i", GetWidth(), GetHeight());
}

void tzBmpSource::GetFormatDescription(char* text, int size) {
  tzFormatText(text, size, "width %i height %i", GetWidth(), GetHeight());
}

void tzBmpSource::GetErrorText(int code, char* text, int size) {
  tzFormatErrorText(text, size, false, path ? path->c_str() : nullptr,
                    tzErrorMessage(kErrors, code, "Unrecognized error!"));
}
