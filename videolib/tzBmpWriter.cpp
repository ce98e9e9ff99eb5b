/*
 * Writes a bottom-up RGB24 picture as a BMP file. Open only checks and remembers the path and
 * size; each WriteFrame creates the file, builds both headers from the remembered size and appends
 * the caller's rows. WriteVideoFrame checks the frame object, removes its padding where needed and
 * ends in WriteFrame too.
 */
#include "videolib/tzBmpWriter.h"

#include <cstdint>
#include <new>

#include "mediatypes/tzColorType.h"
#include "videolib/tzFile.h"
#include "videolib/tzFrameObjectIO.h"
#include "videolib/tzText.h"

namespace {

// The message of each error code, in the order of the codes.
constexpr tzErrorText<tzBmpWriterError::Code> kErrors[] = {
    {tzBmpWriterError::None, "No error occured!"},
    {tzBmpWriterError::BadDimensions, "Failed to create BMP file with incorrect dimensions!"},
    {tzBmpWriterError::OpenFile, "Failed to open file!"},
    {tzBmpWriterError::WriteFile, "Failed to write to BMP file!"},
    {tzBmpWriterError::OutOfMemory, "Not enough memory!"},
};
static_assert(std::size(kErrors) == tzBmpWriterError::Count && tzErrorTableInOrder(kErrors));

constexpr int kHeaderBytes = 54;

// Stores the low 16 bits, low byte first; Put32 builds on it, so 54 becomes 36 00 00 00.
void Put16(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace

int tzBmpWriter::Open(const char* newPath, int newWidth, int newHeight) {
  Close();
  if (!newPath) return tzBmpWriterError::OpenFile;
  if (newWidth <= 0 || newHeight <= 0) return tzBmpWriterError::BadDimensions;
  // Each row is padded to 4 bytes: a width of 3 gives 9 bytes, stored as 12.
  const int64_t row = (3 * int64_t(newWidth) + 3) & ~int64_t(3);
  if (row * newHeight + kHeaderBytes > int64_t(UINT32_MAX) || row * newHeight > INT32_MAX)
    return tzBmpWriterError::BadDimensions;
  path = tzCopyPath(newPath);
  if (!path) return tzBmpWriterError::OutOfMemory;
  width = newWidth;
  height = newHeight;
  rowSize = int(row);
  return 0;
}

// Without a successful Open there is no path, and the call fails before any file is created. Mode
// "wb" discards the earlier contents, so a second frame replaces the first.
int tzBmpWriter::WriteFrame(const unsigned char* buffer) {
  if (!path) return tzBmpWriterError::OpenFile;
  if (!buffer) return tzBmpWriterError::WriteFile;
  tzFilePtr file = tzOpenFile(path->c_str(), "wb");
  if (!file) return tzBmpWriterError::OpenFile;
  const uint32_t imageBytes = uint32_t(rowSize) * uint32_t(height);
  unsigned char fileHeader[14] = {'B', 'M'};
  // Total file size: a 3 by 2 picture has 2 rows of 12 bytes, so 54 + 24 = 78.
  Put32(fileHeader + 2, kHeaderBytes + imageBytes);
  // Offset of the pixel rows, which follow the headers without a gap.
  Put32(fileHeader + 10, kHeaderBytes);
  unsigned char infoHeader[40] = {};
  Put32(infoHeader, 40);
  Put32(infoHeader + 4, uint32_t(width));
  Put32(infoHeader + 8, uint32_t(height));  // positive: bottom row first
  Put16(infoHeader + 12, 1);
  Put16(infoHeader + 14, 24);
  Put32(infoHeader + 20, imageBytes);
  if (std::fwrite(fileHeader, sizeof fileHeader, 1, file.get()) != 1) return tzBmpWriterError::WriteFile;
  if (std::fwrite(infoHeader, sizeof infoHeader, 1, file.get()) != 1) return tzBmpWriterError::WriteFile;
  if (std::fwrite(buffer, imageBytes, 1, file.get()) != 1) return tzBmpWriterError::WriteFile;
  // release gives up ownership, so the handle is not closed a second time when the pointer goes
  // out of scope.
  if (std::fclose(file.release()) != 0) return tzBmpWriterError::WriteFile;  // buffered bytes that could not be written
  return 0;
}

// WriteFrame takes the size on trust from Open, so a frame of another size must be refused here,
// before its pixels are used.
int tzBmpWriter::WriteVideoFrame(const tzVideoFrame& frame) {
  if (frame.colorType != tzColorType::RGB24 || frame.width != width || frame.height != height)
    return tzBmpWriterError::BadDimensions;
  if (!frame.HasPadding()) return WriteFrame(frame.pixels.get());
  // Starts zeroed, so bytes that the export does not set reach the file as zeros.
  std::unique_ptr<unsigned char[]> plain(new (std::nothrow) unsigned char[size_t(rowSize) * height]());
  if (!plain) return tzBmpWriterError::OutOfMemory;
  return WriteVideoFrameVia(*this, frame, plain.get());
}

void tzBmpWriter::GetDescription(char* text, int size) {
  if (!text || size <= 0) return;
  text[0] = '\0';
  if (path) tzFormatText(text, size, "file \"%s\" ", path->c_str());
  tzAppendText(text, size, "width %i height %i", width, height);
}

void tzBmpWriter::GetErrorText(int code, char* text, int size) {
  tzFormatErrorText(text, size, true, path ? path->c_str() : nullptr,
                    tzErrorMessage(kErrors, code, "Unrecognized error!"));
}

// Forgets the path and size only; WriteFrame has already closed its file each time.
int tzBmpWriter::Close() {
  path.reset();
  width = height = rowSize = 0;
  return 0;
}
