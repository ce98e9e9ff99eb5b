/*
 * Writes video frames one after another to a raw file that has no header. Open fixes the size and
 * colour type and derives from them the byte count that each later write uses. Whole frame objects
 * pass through a scratch buffer allocated in Open, while plain buffers go straight to the file.
 * Close drops the file, path and buffer, and Open runs it first, so one object can serve several
 * files in turn.
 */
#include "videolib/tzYuvWriter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "videolib/tzFrameObjectIO.h"
#include "videolib/tzText.h"
#include "videolib/tzVideoFrame.h"
#include "videolib/tzYuvFormat.h"

namespace {

// The message of each error code, in the order of the codes.
constexpr tzErrorText<tzYuvWriterError::Code> kErrors[] = {
    {tzYuvWriterError::None, "No error occured!"},
    {tzYuvWriterError::Writer, "Error in YUV writer!"},
    {tzYuvWriterError::UnsupportedType, "Unsupported YUV type!"},
    {tzYuvWriterError::BadFrameSize, "Bad frame sizes!"},
    {tzYuvWriterError::CreateFile, "Failed to create file!"},
    {tzYuvWriterError::WriteFrame, "Failed to write frame!"},
    {tzYuvWriterError::BadPointer, "Bad pointer occured!"},
};
// Count closes the enum, so a new code without its row here stops the build.
static_assert(std::size(kErrors) == tzYuvWriterError::Count && tzErrorTableInOrder(kErrors));

}  // namespace

int tzYuvWriter::Open(const char* newPath, int newWidth, int newHeight, int newColorType) {
  Close();
  if (!newPath) return tzYuvWriterError::CreateFile;
  file = tzOpenFile(newPath, "wb");
  if (!file) return tzYuvWriterError::CreateFile;
  path = tzCopyPath(newPath);
  if (!path) return tzYuvWriterError::Writer;
  colorType = newColorType;
  width = newWidth;
  height = newHeight;
  const tzYuvFormat* format = tzFindYuvFormat(newColorType);
  if (!format || !format->writable) return tzYuvWriterError::UnsupportedType;
  // A negative width or height gives -1 here, so rowSize never sees it.
  const int64_t row = newWidth < 0 || newHeight < 0 ? -1 : format->rowSize(newWidth);
  // The row is checked first, so the 64-bit product of two values up to INT_MAX cannot overflow.
  if (row < 0 || row > INT_MAX || row * newHeight > INT_MAX) {
    width = height = 0;
    return tzYuvWriterError::BadFrameSize;
  }
  rowSize = int(row);
  frameSize = int(row * newHeight);
  // WriteFrame reads frameSize bytes, so the buffer holds at least that many even if the plain
  // layout needs fewer.
  const size_t plain = std::max(size_t(frameSize), PlainFrameBytes(newColorType, newWidth, newHeight));
  frameBuffer.reset(new (std::nothrow) unsigned char[plain]());
  if (!frameBuffer) return tzYuvWriterError::Writer;
  return 0;
}

int tzYuvWriter::WriteFrame(const unsigned char* buffer) {
  if (!buffer) return tzYuvWriterError::BadPointer;
  if (!file) return tzYuvWriterError::Writer;
  // With an item size of 1 fwrite returns bytes, so a partial write shows up as a mismatch.
  return std::fwrite(buffer, 1, size_t(frameSize), file.get()) == size_t(frameSize) ? 0 : 1;
}

int tzYuvWriter::WriteVideoFrame(const tzVideoFrame& frame) {
  // The scratch buffer was sized for exactly this format.
  if (frame.width != width || frame.height != height || frame.colorType != colorType)
    return tzYuvWriterError::BadFrameSize;
  return WriteVideoFrameVia(*this, frame, frameBuffer.get());
}

void tzYuvWriter::GetDescription(char* text, int size) {
  if (!text || size <= 0) return;
  text[0] = '\0';
  if (path) tzFormatText(text, size, "file \"%s\" ", path->c_str());
  tzAppendText(text, size, "width %i height %i colorspace %.4s", width, height, tzYuvFormatName(colorType));
}

void tzYuvWriter::GetErrorText(int code, char* text, int size) {
  // Writers of raw YUV files share the readers' prefix.
  tzFormatErrorText(text, size, false, path ? path->c_str() : nullptr,
                    tzErrorMessage(kErrors, code, "Unrecognized error!"));
}

int tzYuvWriter::Close() {
  file.reset();
  path.reset();
  frameBuffer.reset();
  // colorType keeps its last value, so a description after Close still names it.
  frameSize = rowSize = height = width = 0;
  return 0;
}
