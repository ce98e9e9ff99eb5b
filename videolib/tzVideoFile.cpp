/*
 * Puts reading and writing of video files behind one object that forwards to a source or a writer
 * chosen at open time. An open builds the concrete object, keeps its size and rate figures here
 * and raises the reading or writing flag; frame calls check that flag before they touch the
 * object. Failures leave a general code, and where the source or writer reported one, its own
 * code, which is handed back to that object for its text. Closing destroys the object, so error
 * texts have to be fetched before it.
 */
#include "videolib/tzVideoFile.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "mediatypes/tzFourCC.h"
#include "videolib/tzAviFileWriter.h"
#include "videolib/tzAviSource.h"
#include "videolib/tzBmpSource.h"
#include "videolib/tzBmpWriter.h"
#include "videolib/tzText.h"
#include "videolib/tzYuvSource.h"
#include "videolib/tzYuvWriter.h"

namespace {

// Values 0 to 6 are row numbers of kMessages, so both must keep the same order. The last two have
// no row, because GetErrorText asks the source or writer for their text.
enum Error {
  kInternal = 0,
  kVideoFile = 1,
  kAlreadyOpen = 2,
  kUnsupported = 3,
  kDimensions = 4,
  kNotReading = 5,
  kNotWriting = 6,
  kReadFailed = 7,
  kWriteFailed = 8,
};

const char* const kMessages[] = {
    "Internal error!",
    "Error in video file!",
    "Video file is already opened!",
    "This type of video files is not supported.",
    "Wrong video frame dimensions!",
    "Video file is not opened for reading!",
    "Video file is not opened for writing!",
};

// A path shorter than the ending does not match, which keeps path + n - e inside the string. No
// dot is required: "clipavi" ends with "avi" too.
bool EndsWith(const char* path, const char* ending) {
  size_t n = std::strlen(path), e = std::strlen(ending);
  return n >= e && strcasecmp(path + n - e, ending) == 0;
}

constexpr size_t kMaxStreamName = 64;

}  // namespace

tzVideoFile::~tzVideoFile() { Close(); }

// Takes over the source whatever the outcome of its Open. Size, count and rate are copied only on
// success, so after a failure the getters still return the values from before.
bool tzVideoFile::OpenedSource(std::unique_ptr<tzIVideoSource> opened, int code) {
  source = std::move(opened);
  if (code != 0) {
    lastLibraryCode = code;  // the source stays for its message, but nothing is open
    return Fail(kReadFailed);
  }
  width = source->GetWidth();
  height = source->GetHeight();
  frameCount = source->GetFrameCount();
  scale = source->GetScale();
  rate = source->GetRate();
  reading = true;
  return true;
}

bool tzVideoFile::OpenRead(const char* path, bool allowYuv) {
  if (reading || writing) return Fail(kAlreadyOpen);
  // Drops a source left by an earlier failed open; otherwise a failure before a new source exists,
  // such as a null path, would be explained with the old source's message.
  source.reset();
  if (!path) return Fail(kReadFailed);
  if (EndsWith(path, "avi") || EndsWith(path, "avs")) {
    auto avi = std::make_unique<tzAviSource>();
    int code = avi->Open(path, allowYuv, EndsWith(path, "avs"));
    return OpenedSource(std::move(avi), code);
  }
  if (EndsWith(path, "bmp")) {
    auto bmp = std::make_unique<tzBmpSource>();
    int code = bmp->Open(path);
    return OpenedSource(std::move(bmp), code);
  }
  return Fail(kReadFailed);
}

bool tzVideoFile::OpenReadYuv(const char* path, int w, int h, int colorType) {
  if (reading || writing) return Fail(kAlreadyOpen);
  source.reset();
  if (!path) return Fail(kReadFailed);
  auto yuv = std::make_unique<tzYuvSource>();
  int code = yuv->Open(path, colorType, w, h);
  if (!OpenedSource(std::move(yuv), code)) return false;
  // Replaces the figures copied from the source, so a YUV file reports 25 / 1 = 25 frames per
  // second.
  rate = 25;
  scale = 1;
  return true;
}

// A writer whose Open failed counts as not created.
bool tzVideoFile::CreateAviWriter(const char* path, int w, int h, int s, int r, bool chooseCompressor,
                                  const tzCompressorSettings* settings) {
  if (w <= 0 || h <= 0 || s <= 0 || r <= 0) return Fail(kWriteFailed);
  tzStreamInfo info;
  info.fccType = tzFourCC("vids");
  info.scale = uint32_t(s);
  info.rate = uint32_t(r);
  info.frame.right = w;
  info.frame.bottom = h;
  std::string name = streamName ? *streamName : "Created by Zentava tzVideoFile";
  std::strncpy(info.name, name.c_str(), sizeof info.name - 1);
  tzBitmapInfoHeader format;
  format.size = 40;
  format.width = w;
  format.height = h;
  format.planes = 1;
  format.bitCount = 24;
  format.compression = 0;
  format.sizeImage = uint32_t(h) * 3u * uint32_t(w);
  auto avi = std::make_unique<tzAviFileWriter>();
  // The stream to copy comes from the member, so it has to be set before this call. With settings
  // given, chooseCompressor is ignored.
  int code = settings ? avi->Open(path, &format, &info, streamToCopy, *settings)
                      : avi->Open(path, &format, &info, streamToCopy, chooseCompressor);
  if (code != 0) {
    lastLibraryCode = code;
    return Fail(kWriteFailed);
  }
  // The writer is stored only after its Open succeeded. Until then the member is null, and
  // GetErrorText falls back to its general write message.
  writer = std::move(avi);
  width = w;
  height = h;
  scale = s;
  rate = r;
  frameCount = 0;
  writing = true;
  return true;
}

bool tzVideoFile::OpenWrite(const char* path, int w, int h) {
  if (reading || writing) return Fail(kAlreadyOpen);
  writer.reset();
  if (!path) return Fail(kWriteFailed);
  if (EndsWith(path, "bmp")) {
    auto bmp = std::make_unique<tzBmpWriter>();
    int code = bmp->Open(path, w, h);
    if (code != 0) {
      lastLibraryCode = code;
      return Fail(kWriteFailed);
    }
    writer = std::move(bmp);
    width = w;
    height = h;
    frameCount = 0;
    writing = true;
    return true;
  }
  if (w < 1 || h < 1) return Fail(kDimensions);
  // Clears a stream set by an earlier OpenWriteAvi, so that it is not copied into this file. Scale
  // 100 and rate 2997 mean 2997 / 100 = 29.97 frames per second.
  streamToCopy = nullptr;
  return CreateAviWriter(path, w, h, 100, 2997, false, nullptr);
}

bool tzVideoFile::OpenWriteAvi(const char* path, int w, int h, int s, int r, bool chooseCompressor) {
  if (reading || writing) return Fail(kAlreadyOpen);
  if (w < 1 || h < 1 || s < 1 || r < 1) return Fail(kDimensions);
  writer.reset();
  if (!path) return Fail(kWriteFailed);
  return CreateAviWriter(path, w, h, s, r, chooseCompressor, nullptr);
}

bool tzVideoFile::OpenWriteAvi(const char* path, int w, int h, int s, int r, const tzCompressorSettings& settings) {
  if (reading || writing) return Fail(kAlreadyOpen);
  if (w < 1 || h < 1 || s < 1 || r < 1) return Fail(kDimensions);
  writer.reset();
  if (!path) return Fail(kWriteFailed);
  return CreateAviWriter(path, w, h, s, r, false, &settings);
}

bool tzVideoFile::OpenWriteAvi(const char* path, int w, int h, int s, int r, tzIRawDataStream* copy,
                               bool chooseCompressor) {
  if (reading || writing) return Fail(kAlreadyOpen);
  // Set before delegating because CreateAviWriter reads the member. The stream is not owned here;
  // keeping it alive is up to the caller.
  streamToCopy = copy;
  return OpenWriteAvi(path, w, h, s, r, chooseCompressor);
}

bool tzVideoFile::OpenWriteAvi(const char* path, int w, int h, int s, int r, tzIRawDataStream* copy,
                               const tzCompressorSettings& settings) {
  if (reading || writing) return Fail(kAlreadyOpen);
  streamToCopy = copy;
  return OpenWriteAvi(path, w, h, s, r, settings);
}

bool tzVideoFile::OpenWriteYuv(const char* path, int w, int h, int colorType) {
  if (reading || writing) return Fail(kAlreadyOpen);
  writer.reset();
  if (!path) return Fail(kWriteFailed);
  auto yuv = std::make_unique<tzYuvWriter>();
  int code = yuv->Open(path, w, h, colorType);
  if (code != 0) {
    lastLibraryCode = code;
    return Fail(kWriteFailed);
  }
  writer = std::move(yuv);
  width = w;
  height = h;
  frameCount = 0;
  writing = true;
  return true;
}

void tzVideoFile::SetStreamName(const char* text) {
  if (!text) {
    streamName.reset();
    return;
  }
  // strnlen stops at 64 characters, so longer text is cut and text without a terminator in that
  // range is not read past it.
  streamName = std::make_unique<std::string>(text, strnlen(text, kMaxStreamName));
}

bool tzVideoFile::ReadResult(int code) {
  if (code == 0) return true;
  lastLibraryCode = code;
  return Fail(kReadFailed);
}

// Each successful write counts one frame, so while writing GetFrameCount gives the frames written
// so far; a failed write leaves the count alone.
bool tzVideoFile::WriteResult(int code) {
  if (code == 0) {
    ++frameCount;
    return true;
  }
  lastLibraryCode = code;
  return Fail(kWriteFailed);
}

bool tzVideoFile::ReadFrame(unsigned char* buffer, int frameIndex) {
  if (!reading) return Fail(kNotReading);
  return ReadResult(source->ReadFrame(buffer, frameIndex));
}
bool tzVideoFile::ReadNextFrame(unsigned char* buffer) {
  if (!reading) return Fail(kNotReading);
  return ReadResult(source->ReadNextFrame(buffer));
}
bool tzVideoFile::ReadVideoFrame(tzVideoFrame& frame, int frameIndex) {
  if (!reading) return Fail(kNotReading);
  return ReadResult(source->ReadVideoFrame(frame, frameIndex));
}
bool tzVideoFile::ReadNextVideoFrame(tzVideoFrame& frame) {
  if (!reading) return Fail(kNotReading);
  return ReadResult(source->ReadNextVideoFrame(frame));
}

tzIRawDataStream* tzVideoFile::GetAudioStream() {
  if (!reading) {
    Fail(kNotReading);
    return nullptr;
  }
  return source->GetAudioStream();
}

bool tzVideoFile::WriteFrame(const unsigned char* buffer) {
  if (!writing) return Fail(kNotWriting);
  return WriteResult(writer->WriteFrame(buffer));
}
bool tzVideoFile::WriteVideoFrame(const tzVideoFrame& frame) {
  if (!writing) return Fail(kNotWriting);
  return WriteResult(writer->WriteVideoFrame(frame));
}

int tzVideoFile::GetColorType() { return reading ? source->GetColorType() : 0; }

bool tzVideoFile::GetDescription(char* text, int size) {
  if (!text || size < 1) return false;
  if (reading) {
    source->GetDescription(text, size);
    return true;
  }
  if (writing) {
    writer->GetDescription(text, size);
    return true;
  }
  return false;
}

// Successful calls do not clear errorCode, so the text is meaningful only right after a call that
// failed. Once the source or writer is destroyed, a read or write failure gets the general text.
void tzVideoFile::GetErrorText(char* text, int size) {
  if (!text || size < 1) return;
  if (errorCode == kReadFailed) {
    if (source)
      source->GetErrorText(lastLibraryCode, text, size);
    else
      tzFormatText(text, size, "%s", "Failed to read video file!");
  } else if (errorCode == kWriteFailed) {
    if (writer)
      writer->GetErrorText(lastLibraryCode, text, size);
    else
      tzFormatText(text, size, "%s", "Failed to write video file!");
  } else {
    tzFormatText(text, size, "%s", tzErrorMessage(kMessages, int(std::size(kMessages)), errorCode, "Unrecognized error!"));
  }
}

// Goes by the object rather than the flag, so it also removes a source kept after a failed open.
void tzVideoFile::CloseRead() {
  if (source) source->Close();
  source.reset();
  reading = false;
}

void tzVideoFile::CloseWrite() {
  if (writer) writer->Close();
  writer.reset();
  writing = false;
}

// The stream name goes too, so a name for the next file must be set after this call and before the
// open. CloseRead and CloseWrite keep it.
void tzVideoFile::Close() {
  CloseRead();
  CloseWrite();
  streamName.reset();
}
