/*
 * Reads numbered frames from a headerless file whose frame size follows from the colour type,
 * width and height given to Open. Open computes and checks the sizes first and takes over the file
 * handle only when nothing can fail any more. Sequential and random reads share the index current,
 * which has to match the file position: reads in order simply go on from there, and ReadFrame
 * seeks when the wanted index differs. Padded frame objects are read through the plain frame
 * buffer that Open allocates.
 */
#include "videolib/tzYuvSource.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>
#include <sys/types.h>

#include "videolib/tzFrameObjectIO.h"
#include "videolib/tzText.h"
#include "videolib/tzVideoFrame.h"
#include "videolib/tzYuvFormat.h"

namespace {

// The message of each error code, in the order of the codes.
constexpr tzErrorText<tzYuvSourceError::Code> kErrors[] = {
    {tzYuvSourceError::None, "No error occured!"},
    {tzYuvSourceError::Reader, "Error in YUV reader!"},
    {tzYuvSourceError::OpenFile, "Failed to open file! File is missed or corrupted."},
    {tzYuvSourceError::ReadFrame, "Failed to read frame!"},
    {tzYuvSourceError::BadFrameNumber, "Bad frame number occured!"},
};
// Compilation stops here when a code is added without its message or the table leaves the order of
// the codes.
static_assert(std::size(kErrors) == tzYuvSourceError::Count && tzErrorTableInOrder(kErrors));

}  // namespace

int tzYuvSource::Open(const char* newPath, int newColorType, int newWidth, int newHeight) {
  // The previous file is given up first, even if the new one then fails to open.
  Close();
  if (!newPath) return tzYuvSourceError::OpenFile;
  tzFilePtr opened = tzOpenFile(newPath, "rb");
  if (!opened) return tzYuvSourceError::OpenFile;
  path = tzCopyPath(newPath);
  if (!path) return tzYuvSourceError::Reader;
  colorType = newColorType;
  const tzYuvFormat* format = tzFindYuvFormat(newColorType);
  // The frame size must be computable before anything is allocated for it.
  if (!format || newWidth < 0 || newHeight < 0) return tzYuvSourceError::OpenFile;
  // YUY2 at 640 x 480 gives a row of 1280 and a frame of 614400 bytes, so a file of 1500000 bytes
  // counts 2 frames.
  const int64_t row = format->rowSize(newWidth);
  // With the row held to int range, the product with an int height below cannot overflow 64 bits.
  if (row > INT_MAX) return tzYuvSourceError::OpenFile;
  const int64_t bytes = row * newHeight;
  if (bytes > INT_MAX) return tzYuvSourceError::OpenFile;
  const int64_t fileSize = tzFileSize(opened.get());
  if (fileSize < 0) return tzYuvSourceError::OpenFile;
  // A zero width or height makes frames of no bytes; the test avoids dividing by zero and yields
  // no frames.
  const int64_t count = bytes == 0 ? 0 : std::min<int64_t>(fileSize / bytes, INT_MAX);
  // The frame buffer holds one plain frame for padded frame objects; a file too short for
  // one frame gets none, so its size never asks for more memory than the file holds.
  if (count > 0) {
    const size_t plain = std::max(size_t(bytes), PlainFrameBytes(newColorType, newWidth, newHeight));
    frameBuffer.reset(new (std::nothrow) unsigned char[plain]());
    if (!frameBuffer) return tzYuvSourceError::Reader;
  }
  file = std::move(opened);
  width = newWidth;
  height = newHeight;
  rowSize = int(row);
  frameSize = int(bytes);
  frameCount = int(count);
  current = 0;
  return 0;
}

int tzYuvSource::ReadNextFrame(unsigned char* buffer) {
  if (current >= frameCount) return 0;
  // The index moves on before the read, so a failed read still uses up its frame and a loop over
  // the frames comes to an end.
  ++current;
  if (!file || !buffer) return tzYuvSourceError::ReadFrame;
  return std::fread(buffer, 1, size_t(frameSize), file.get()) == size_t(frameSize) ? 0 : 3;
}

int tzYuvSource::ReadFrame(unsigned char* buffer, int frameIndex) {
  if (frameIndex < 0 || frameIndex >= frameCount) return tzYuvSourceError::BadFrameNumber;
  if (frameIndex != current) {
    // The offset is multiplied as off_t, not as int, since it can pass the int range even though
    // index and frame size each fit.
    if (!file || fseeko(file.get(), off_t(frameIndex) * frameSize, SEEK_SET) != 0) {
      // After a failed seek both the position and the index go back to frame 0, so that they still
      // agree.
      if (file) std::rewind(file.get());
      current = 0;
      return tzYuvSourceError::ReadFrame;
    }
  }
  current = frameIndex;
  return ReadNextFrame(buffer);
}

int tzYuvSource::ReadVideoFrame(tzVideoFrame& frame, int frameIndex) {
  return ReadVideoFrameVia(*this, frame, frameIndex, frameBuffer.get());
}

int tzYuvSource::ReadNextVideoFrame(tzVideoFrame& frame) {
  return ReadNextVideoFrameVia(*this, frame, frameBuffer.get());
}

int tzYuvSource::Close() {
  file.reset();
  path.reset();
  frameBuffer.reset();
  frameSize = width = height = rowSize = 0;
  return 0;
}

void tzYuvSource::GetFormatDescription(char* text, int size) {
  tzFormatText(text, size, "width %i height %i colorspace %.4s", width, height, tzYuvFormatName(colorType));
}

void tzYuvSource::GetDescription(char* text, int size) {
  if (!text || size <= 0) return;
  // The text starts out empty because the size part is appended, and without a path nothing is
  // written before it.
  text[0] = '\0';
  if (path) tzFormatText(text, size, "file \"%s\" ", path->c_str());
  tzAppendText(text, size, "width %i height %i colorspace %.4s", width, height, tzYuvFormatName(colorType));
}

void tzYuvSource::GetErrorText(int code, char* text, int size) {
  tzFormatErrorText(text, size, false, path ? path->c_str() : nullptr,
                    tzErrorMessage(kErrors, code, "Unrecognized error!"));
}
