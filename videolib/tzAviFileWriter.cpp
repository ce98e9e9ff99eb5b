/*
 * Turns frames into an AVI file. Both Open forms go through OpenWith, which resets the writer,
 * picks the compressor, creates the file and adds the streams. WriteFrame then stores one video
 * sample and copies the second stream's sample of the same number, and Close finishes the file.
 * The counter current ties the two streams together. The second source is not owned and must stay
 * alive as long as frames are written.
 */
#include "videolib/tzAviFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mediatypes/tzColorType.h"
#include "mediatypes/tzFourCC.h"
#include "platform/AviWriter.h"
#include "platform/VideoEncoder.h"
#include "videolib/tzFrameObjectIO.h"
#include "videolib/tzText.h"
#include "videolib/tzVideoFrame.h"

namespace {

// The message of each error code, in the order of the codes.
constexpr tzErrorText<tzAviFileWriterError::Code> kErrors[] = {
    {tzAviFileWriterError::None, "No error occured!"},
    {tzAviFileWriterError::Compressor, "Error in compressor!"},
    {tzAviFileWriterError::CreateFile, "Failed to create file!"},
    {tzAviFileWriterError::CreateStream, "Failed to create stream in file!"},
    {tzAviFileWriterError::CompressFrame, "Failed to compress frame!"},
    {tzAviFileWriterError::StreamFormat, "Failed to get stream format!"},
    {tzAviFileWriterError::StartCompression, "Failed to start compression!"},
    {tzAviFileWriterError::OutOfMemory, "Not enough memory!"},
    {tzAviFileWriterError::BadFrameNumber, "Bad frame number occured!"},
    {tzAviFileWriterError::WriteStream, "Failed to write to stream!"},
    {tzAviFileWriterError::NullPointer, "Null poiter occured!"},
};
// Adding a code without its message, or out of order, stops the build here.
static_assert(std::size(kErrors) == tzAviFileWriterError::Count && tzErrorTableInOrder(kErrors));

// Samples of the copied stream larger than this are skipped.
constexpr int kMaxSecondSample = 64 << 20;

}  // namespace

tzAviFileWriter::tzAviFileWriter() : partLimit(AviWriter::kPartLimit) {}
tzAviFileWriter::~tzAviFileWriter() { Close(); }

int tzAviFileWriter::Open(const char* p, const tzBitmapInfoHeader* input, const tzStreamInfo* info,
                          tzIRawDataStream* second, bool chooseCompressor) {
  return OpenWith(p, input, info, second, chooseCompressor, nullptr);
}

int tzAviFileWriter::Open(const char* p, const tzBitmapInfoHeader* input, const tzStreamInfo* info,
                          tzIRawDataStream* second, const tzCompressorSettings& given) {
  return OpenWith(p, input, info, second, false, &given);
}

int tzAviFileWriter::OpenWith(const char* p, const tzBitmapInfoHeader* input, const tzStreamInfo* info,
                              tzIRawDataStream* second, bool chooseCompressor, const tzCompressorSettings* given) {
  // Checked before Close, so a call with a null argument leaves a file that is already open
  // untouched.
  if (!p || !input || !info) return tzAviFileWriterError::NullPointer;
  // Close wipes videoInfo, the settings and the sizes, so it has to run before any of them is
  // filled in below.
  Close();
  videoInfo = *info;
  inputFormat = *input;
  videoInfo.sampleSize = 0;
  secondSource = second;

  if (given) {
    settings = *given;
    compressor = settings.OpenCompressor();
  } else if (chooseCompressor) {
    settings.Choose(&inputFormat);  // a cancelled choice keeps the settings held before
    compressor = settings.OpenCompressor();
  }
  // When OpenCompressor gives nothing, the file is written uncompressed instead of failing.
  compress = compressor != nullptr;
  videoInfo.fccHandler = compress ? settings.handler : tzFourCC('D', 'I', 'B', '\0');

  // A rectangle may be stored with its edges swapped, as in bottom-up images, so only the distance
  // between them counts.
  width = std::abs(videoInfo.frame.right - videoInfo.frame.left);
  height = std::abs(videoInfo.frame.bottom - videoInfo.frame.top);
  // Rounds a row of 3-byte pixels up to a multiple of 4: width 5 gives 15 bytes, and (15 + 3) & ~3
  // is 16.
  rowSize = (3 * width + 3) & ~3;

  std::string error;
  file = AviWriter::Create(p, &error, partLimit);
  if (!file) {
    std::printf("A disk error occurred while opening the file.\n");
    compressor.reset();
    return tzAviFileWriterError::CreateFile;
  }
  // Used by every failure after the file exists: it closes the file first, then deletes the
  // incomplete result. The numbers passed are tzAviFileWriterError codes, such as 6 for
  // StartCompression.
  auto fail = [&](int code) {
    file.reset();
    std::remove(p);
    compressor.reset();
    return code;
  };

  if (compress) {
    // The output format is asked for only after Begin has succeeded, and the stream cannot be
    // added without it.
    if (compressor->Begin(inputFormat, settings.quality, settings.dataRate, videoInfo.rate, videoInfo.scale) != 0)
      return fail(6);
    outputFormat = compressor->OutputFormat();
    if (outputFormat.empty()) return fail(5);
    videoStream = file->AddStream(videoInfo, outputFormat.data(), int(outputFormat.size()));
  } else {
    // The bitmap header and one empty palette entry.
    outputFormat.assign(44, 0);
    std::memcpy(outputFormat.data(), &inputFormat, sizeof inputFormat);
    videoStream = file->AddStream(videoInfo, outputFormat.data(), 44);
  }
  if (videoStream < 0) return fail(3);

  if (secondSource) {
    if (!secondSource->GetInfo(&secondInfo)) return fail(5);
    int n = secondSource->GetFormatSize();
    std::vector<uint8_t> format(size_t(std::max(n, 0)));
    if (n <= 0 || !secondSource->ReadFormat(format.data(), n)) return fail(5);
    secondStream = file->AddStream(secondInfo, format.data(), n);
    if (secondStream < 0) return fail(3);
    // Starts with room for as many bytes as one uncompressed frame; WriteFrame enlarges it when a
    // sample needs more.
    secondSample.resize(size_t(rowSize) * size_t(height));
  }
  if (width <= 0 || height <= 0) return fail(8);
  frameBuffer.resize(PlainFrameBytes(tzColorType::RGB24, width, height));
  // The path is kept only once everything has succeeded, so after a failure in the steps above
  // GetErrorText names no file.
  path = p;
  hasPath = true;
  // Numbering begins at the stream's start, not at 0: with start 10 the first frame written takes
  // sample 10 of the second source.
  current = int(videoInfo.start);
  return 0;
}

int tzAviFileWriter::WriteFrame(const unsigned char* buffer) {
  if (current < 0) return tzAviFileWriterError::BadFrameNumber;
  if (!buffer) return tzAviFileWriterError::NullPointer;
  if (!file) return tzAviFileWriterError::WriteStream;
  bool ok;
  if (compress) {
    bool key = false;
    // The second argument is true only for the first frame after Open.
    if (compressor->Compress(buffer, current == int(videoInfo.start), compressedFrame, &key) != 0)
      return tzAviFileWriterError::CompressFrame;
    ok = file->WriteSample(videoStream, compressedFrame.data(), int(compressedFrame.size()), key);
  } else {
    // Uncompressed frames do not depend on each other, so each is marked as a key frame.
    ok = file->WriteSample(videoStream, buffer, rowSize * height, true);
  }
  if (!ok) return tzAviFileWriterError::WriteStream;
  if (secondSource) {
    int size = 0;
    // Called without a buffer just to learn the sample's size; the result is ignored because the
    // read below decides.
    secondSource->ReadSample(current, nullptr, 0, &size);
    if (size > int(secondSample.size()) && size <= kMaxSecondSample) secondSample.resize(size_t(size));
    // A sample that cannot be read, for example past the end of a shorter second stream, is left
    // out and the frame still succeeds. Only a failed write is an error.
    if (secondSource->ReadSample(current, secondSample.data(), int(secondSample.size()), &size) &&
        !file->WriteSample(secondStream, secondSample.data(), size, true))
      return tzAviFileWriterError::WriteStream;
  }
  // Reached only when nothing failed, so an error leaves the frame number where it was.
  ++current;
  return 0;
}

int tzAviFileWriter::WriteVideoFrame(const tzVideoFrame& frame) {
  // The file holds RGB24 frames: a frame of another size or layout cannot be written.
  if (frame.width != width || frame.height != height || frame.colorType != tzColorType::RGB24)
    return tzAviFileWriterError::NullPointer;
  // frameBuffer was sized for one RGB24 frame by OpenWith. After Close the sizes are 0, so the
  // check above turns away any frame with a real size before the emptied buffer is used.
  return WriteVideoFrameVia(*this, frame, frameBuffer.data());
}

void tzAviFileWriter::GetDescription(char* text, int size) {
  // Leaves an empty string to start from, since the following calls append.
  tzFormatText(text, size, "%s", "");
  if (hasPath) tzAppendText(text, size, "file \"%s\" ", path.c_str());
  if (compressor)
    tzAppendText(text, size, "decompressor %s", compressor->Info().description.c_str());
  else
    tzAppendText(text, size, "uncompressed");
}

void tzAviFileWriter::GetErrorText(int code, char* text, int size) {
  tzFormatText(text, size, "%s", "");
  if (hasPath) tzAppendText(text, size, "Error when writing file \"%s\": ", path.c_str());
  tzAppendText(text, size, "%s", tzErrorMessage(kErrors, code, "Unrecognized error!"));
}

int tzAviFileWriter::Close() {
  // Finish has to come before the reset, which destroys the writer object.
  if (file) file->Finish();
  file.reset();
  if (compressor) compressor->End();
  compressor.reset();
  videoStream = secondStream = -1;
  outputFormat.clear();
  frameBuffer.clear();
  compressedFrame.clear();
  secondSample.clear();
  path.clear();
  hasPath = false;
  videoInfo = tzStreamInfo{};
  secondInfo = tzStreamInfo{};
  // Everything returns to the state of a new writer, so GetSettings no longer tells what the
  // closed file used. The part limit is kept and applies to the next Open.
  settings = tzCompressorSettings{};
  width = height = rowSize = current = 0;
  secondSource = nullptr;
  compress = false;
  return 0;
}
