#include "videolib/tzAviSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mediatypes/tzColorType.h"
#include "mediatypes/tzFourCC.h"
#include "platform/VideoDecoder.h"
#include "videolib/tzAviFileParser.h"
#include "videolib/tzAviOpenDMLParser.h"
#include "videolib/tzFrameObjectIO.h"
#include "videolib/tzText.h"
#include "videolib/tzVideoFrame.h"

namespace {

// The message of each error code, in the order of the codes.
constexpr tzErrorText<tzAviSourceError::Code> kErrors[] = {
    {tzAviSourceError::None, "No error occured!"},
    {tzAviSourceError::Decompressor, "Error in decompressor!"},
    {tzAviSourceError::OpenFile, "Failed to open file! File is missed or corrupted or required codecs are not installed."},
    {tzAviSourceError::OpenStream, "Failed to open video stream! File is missed or corrupted or required codecs are not installed."},
    {tzAviSourceError::NullPointer, "Null pointer occured!"},
    {tzAviSourceError::ReadFrame, "Failed to read frame!"},
    {tzAviSourceError::DecompressFrame, "Failed to decompress frame! Maybe required codecs are not installed."},
    {tzAviSourceError::StreamFormat, "Failed to get stream format! File is missed or corrupted or required codecs are not installed."},
    {tzAviSourceError::StartDecompress, "Failed to start decompress! File is missed or corrupted or required codecs are not installed."},
    {tzAviSourceError::OutOfMemory, "Not enough memory!"},
    {tzAviSourceError::BadFrameNumber, "Bad frame number occured!"},
    {tzAviSourceError::ReadStream, "Failed ro read from stream! File is missed or corrupted."},
    {tzAviSourceError::BadFormat, "Stream contains bad format data!"},
    {tzAviSourceError::NoDecompressor, "Can't find suitable decompressor!"},
    {tzAviSourceError::StartDecompressing, "Can't start decompressing! File is missed or corrupted or required codecs are not installed."},
    {tzAviSourceError::UnsupportedColorSpace, "This uncompressed avi has unsupported color space!"},
};
static_assert(std::size(kErrors) == tzAviSourceError::Count && tzErrorTableInOrder(kErrors));

// DecodeInto and the raw reads: the sample is empty (a null frame), the picture before it stands in.
constexpr int kEmptySample = -1;

const char* const kReading[] = {"reading RGB24,", "reading RGB32,", "reading YUV,",  "reading YUY2,",
                                "reading UYVY,",  "reading YV12,",  "reading IYUV,", "reading Y,"};

// Larger samples are taken as damage rather than allocated.
constexpr int kMaxSampleBytes = 1 << 30;
constexpr uint32_t kYV12 = tzFourCC("YV12");
constexpr uint32_t kYUY2 = tzFourCC("YUY2");
constexpr uint32_t kDIB = tzFourCC("DIB ");
constexpr uint32_t kDIB0 = tzFourCC('D', 'I', 'B', '\0');

int RowSizeOf(int colorType, int width) {
  switch (colorType) {
    case tzColorType::RGB32: return 4 * width;
    case tzColorType::YUY2: return 2 * width;
    case tzColorType::YV12: return ((3 * width) / 2 + 1) & ~1;
    default: return (3 * width + 3) & ~3;
  }
}

// The decoder's view of the stream being read: the samples it reads ahead.
class StreamSamples : public SampleSource {
 public:
  explicit StreamSamples(tzIRawDataStream* s) : stream(s) {}
  int FirstSample() override { return stream->GetStart(); }
  int LastSample() override { return stream->GetEnd(); }
  bool IsKeySample(int index) override { return stream->IsKeyFrame(index); }
  bool ReadSample(int index, std::vector<uint8_t>& data) override {
    int size = 0;
    stream->ReadSample(index, nullptr, 0, &size);
    if (size < 0) return false;
    data.resize(size_t(size));
    if (size == 0) return true;
    int got = 0;
    return stream->ReadSample(index, data.data(), size, &got) && got == size;
  }

 private:
  tzIRawDataStream* stream;
};

tzBitmapInfoHeader& HeaderOf(std::vector<unsigned char>& format) {
  return *reinterpret_cast<tzBitmapInfoHeader*>(format.data());
}

}  // namespace

tzAviSource::tzAviSource() = default;
tzAviSource::~tzAviSource() { Close(); }

int tzAviSource::Open(const char* p, bool allowYuv, bool aviFile) {
  Close();  // a source opened twice would otherwise keep the first file's decoder
  openErrorDetail.clear();
  if (!p) return tzAviSourceError::NullPointer;
  // Kept first, so that the message of any failure names the file.
  path = p;
  hasPath = true;
  if (aviFile) {
    aviFileParser = std::make_unique<tzAviFileParser>(p);
    if (!aviFileParser->IsOk()) {
      openErrorDetail = aviFileParser->GetErrorDetail();
      return tzAviSourceError::OpenFile;
    }
    videoStream = aviFileParser->GetStream(0, StreamKind::Video);
  } else {
    ownParser = std::make_unique<tzAviOpenDMLParser>(p);
    if (!ownParser->IsOk()) return tzAviSourceError::OpenFile;
    videoStream = ownParser->GetStream(0, StreamKind::Video);
  }
  useAviFile = aviFile;
  if (!videoStream) return tzAviSourceError::OpenStream;

  if (!videoStream->GetInfo(&info)) return tzAviSourceError::StreamFormat;
  int n = videoStream->GetFormatSize();
  if (n <= 0) return tzAviSourceError::StreamFormat;
  try {
    inputFormat.assign(size_t(std::max<int>(n, sizeof(tzBitmapInfoHeader))), 0);
  } catch (const std::bad_alloc&) {
    return tzAviSourceError::OutOfMemory;
  }
  if (!videoStream->ReadFormat(inputFormat.data(), n)) return tzAviSourceError::StreamFormat;
  const tzBitmapInfoHeader input = HeaderOf(inputFormat);

  width = input.width != 0 ? std::abs(input.width) : std::abs(info.frame.right - info.frame.left);
  height = input.height != 0 ? std::abs(input.height) : std::abs(info.frame.bottom - info.frame.top);

  first = videoStream->GetStart();
  frameCount = videoStream->GetLength();
  // The start is unsigned in the file: one that reads negative here, or that puts the last
  // frame at the top of the int range (the position one past it must still count), comes
  // from a damaged header.
  const int64_t lastFrame = int64_t(first) + frameCount - 1;
  if (first < 0 || lastFrame >= INT32_MAX) return tzAviSourceError::BadFormat;
  last = int(lastFrame);
  current = first;

  outputFormat.assign(44, 0);
  std::memcpy(outputFormat.data(), inputFormat.data(), std::min<size_t>(44, size_t(n)));
  tzBitmapInfoHeader& output = HeaderOf(outputFormat);
  output.compression = 0;
  output.sizeImage = 0;
  output.bitCount = 24;
  output.planes = 1;
  output.clrUsed = 0;
  output.clrImportant = 0;
  output.width = width;
  output.height = height;

  // Sizes that cannot be a picture (and would overflow the frame size below) are bad format.
  if (width <= 0 || height <= 0 || frameCount <= 0 || width > 32768 || height > 32768) return tzAviSourceError::BadFormat;

  bool yuvAllowed = allowYuv && width % 4 == 0 && height % 2 == 0;
  uint32_t handler = info.fccHandler;
  uint32_t compression = input.compression;
  if (handler == kYV12) {
    colorType = tzColorType::YV12;
    output.compression = kYV12;
    output.bitCount = 12;
  } else if (handler == kDIB || handler == kDIB0 || (handler == 0 && (compression == 0 || compression == kYV12)) ||
             handler == kYUY2) {
    if (compression == kYV12) {
      colorType = tzColorType::YV12;
      output.compression = kYV12;
      output.bitCount = 12;
    } else if (handler == kYUY2 || compression == kYUY2) {
      colorType = tzColorType::YUY2;
      output.compression = kYUY2;
      output.bitCount = 16;
    } else if (input.bitCount == 24) {
      colorType = tzColorType::RGB24;
    } else if (input.bitCount == 32) {
      colorType = tzColorType::RGB32;
      output.bitCount = 32;
    } else {
      return tzAviSourceError::OpenFile;
    }
  } else {
    struct Attempt {
      uint32_t compression;
      uint16_t bitCount;
      int colorType;
    };
    const Attempt yuvAttempts[] = {{kYV12, 12, tzColorType::YV12}, {kYUY2, 16, tzColorType::YUY2}, {0, 24, tzColorType::RGB24}};
    const Attempt rgbAttempt[] = {{0, 24, tzColorType::RGB24}};
    const Attempt* attempts = yuvAllowed ? yuvAttempts : rgbAttempt;
    int count = yuvAllowed ? 3 : 1;
    for (int i = 0; i < count && !decoder; ++i) {
      output.compression = attempts[i].compression;
      output.bitCount = attempts[i].bitCount;
      decoder = VideoDecoder::Locate(handler, inputFormat.data(), n, output);
      if (decoder) colorType = attempts[i].colorType;
    }
    if (!decoder) return tzAviSourceError::NoDecompressor;
    samples = std::make_unique<StreamSamples>(videoStream);
    if (decoder->Begin(samples.get()) != 0) {
      decoder.reset();
      return yuvAllowed ? tzAviSourceError::StartDecompress : tzAviSourceError::StartDecompressing;
    }
  }

  rowSize = RowSizeOf(colorType, width);
  // A frame must fit the int sizes of the sample reads.
  if (uint64_t(height) * uint64_t(rowSize) > uint64_t(kMaxSampleBytes)) return tzAviSourceError::BadFormat;
  unsigned frameBytes = unsigned(height) * unsigned(rowSize);
  unsigned bytes = std::max(frameBytes, input.sizeImage);
  // The format's image size comes from the file: a buffer for a frame is enough, larger
  // samples grow the sample buffer when they turn up.
  if (bytes > frameBytes && bytes > 64u * 1024 * 1024) bytes = frameBytes;
  // The scratch buffer also takes frames for frame objects, in their plain layout.
  bytes = std::max(bytes, unsigned(PlainFrameBytes(colorType, width, height)));
  sampleBuffer.reset(new (std::nothrow) unsigned char[bytes]);
  scratchBuffer.reset(new (std::nothrow) unsigned char[bytes]);
  if (!sampleBuffer || !scratchBuffer) return tzAviSourceError::OutOfMemory;
  sampleCapacity = int(bytes);
  scratchSize = int(bytes);
  return 0;
}

bool tzAviSource::GrowSampleBuffer(int size) {
  if (size <= sampleCapacity) return true;
  std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[size_t(size)]);
  if (!grown) return false;
  sampleBuffer = std::move(grown);
  sampleCapacity = size;
  return true;
}

int tzAviSource::SampleSize(int index) {
  int size = 0;
  if (index < first || index > last) return -1;
  videoStream->ReadSample(index, nullptr, 0, &size);
  return size;
}

// Keeps the picture of sample index when the sample after it is empty: a null frame repeats it.
void tzAviSource::HoldIfNextIsEmpty(int index, const unsigned char* picture) {
  if (index >= last || SampleSize(index + 1) != 0) return;
  const size_t bytes = size_t(height) * size_t(rowSize);
  if (!heldPicture) heldPicture.reset(new (std::nothrow) unsigned char[bytes]);
  if (!heldPicture) return;
  std::memcpy(heldPicture.get(), picture, bytes);
  heldIndex = index;
  emptyUpTo = index + 1;
}

// Reads sample index and decodes it into destination: 0, kEmptySample, ReadFrame or
// DecompressFrame.
int tzAviSource::DecodeInto(int index, unsigned char* destination) {
  int size = SampleSize(index);
  if (size < 0 || size > kMaxSampleBytes || !GrowSampleBuffer(size)) return tzAviSourceError::ReadFrame;
  if (size == 0) {
    if (decoder) decoder->Decompress(index, false, nullptr, 0, destination);  // keeps it in step
    decoderNext = index + 1;
    return kEmptySample;
  }
  if (!videoStream->ReadSample(index, sampleBuffer.get(), sampleCapacity, &size)) return tzAviSourceError::ReadFrame;
  bool key = videoStream->IsKeyFrame(index);
  HeaderOf(inputFormat).sizeImage = unsigned(size);
  decoderNext = index + 1;
  if (decoder->Decompress(index, key, sampleBuffer.get(), size, destination) != 0) return tzAviSourceError::DecompressFrame;
  HoldIfNextIsEmpty(index, destination);
  return 0;
}

// An empty sample (a null frame) repeats the latest picture before it, as AVI players show it.
int tzAviSource::RepeatPicture(int index, unsigned char* buffer) {
  int j;
  if (heldPicture && heldIndex >= first && heldIndex < index && emptyUpTo >= index - 1) {
    j = heldIndex;  // reading on through a run of null frames
  } else {
    // The latest picture before: a run of null frames longer than this counts as damage, so
    // that a file of empty samples cannot make every read a scan of the file.
    constexpr int kLongestRun = 1 << 16;
    j = index - 1;
    while (j >= first && index - j <= kLongestRun && SampleSize(j) == 0) --j;
    if (j < first || index - j > kLongestRun || repeating) return tzAviSourceError::ReadFrame;  // nothing to repeat
  }
  const size_t bytes = size_t(height) * size_t(rowSize);
  if (heldIndex != j || !heldPicture) {
    repeating = true;
    int code = ReadFrame(buffer, j);
    repeating = false;
    if (code != 0) return code;
    if (heldIndex != j || !heldPicture) return tzAviSourceError::OutOfMemory;
    // The decoder goes on in step over the empty samples up to index.
    if (decoder)
      for (int k = decoderNext; k <= index; ++k) decoder->Decompress(k, false, nullptr, 0, scratchBuffer.get());
    decoderNext = index + 1;
  }
  emptyUpTo = index;
  std::memcpy(buffer, heldPicture.get(), bytes);
  return 0;
}

int tzAviSource::ReadNextFrame(unsigned char* buffer) {
  if (IsEndOfStream()) return 0;
  if (!buffer) return tzAviSourceError::NullPointer;
  const int index = current;
  int code;
  if (decoder) {
    code = DecodeInto(index, buffer);
  } else {
    int size = 0;
    if (!videoStream->ReadSample(index, buffer, height * rowSize, &size)) return tzAviSourceError::ReadFrame;
    code = size == 0 ? kEmptySample : 0;
    if (code == 0) HoldIfNextIsEmpty(index, buffer);
  }
  if (code == kEmptySample) code = RepeatPicture(index, buffer);
  if (code != 0) return code;
  current = index + 1;
  return 0;
}

int tzAviSource::ReadFrame(unsigned char* buffer, int index) {
  if (IsBadFrameNumber(index)) return tzAviSourceError::BadFrameNumber;
  if (index != current) {
    if (decoder) {
      int k = index;
      if (!videoStream->IsKeyFrame(index)) {
        while (k > first) {
          --k;
          if (videoStream->IsKeyFrame(k)) break;
        }
      }
      for (int j = k; j < index; ++j) {
        HeaderOf(outputFormat).sizeImage = unsigned(width) * unsigned(height) * 3;
        int code = DecodeInto(j, scratchBuffer.get());
        if (code > 0) return code;
      }
    }
    current = index;
  }
  return ReadNextFrame(buffer);
}

int tzAviSource::ReadVideoFrame(tzVideoFrame& frame, int frameIndex) {
  return ReadVideoFrameVia(*this, frame, frameIndex, scratchBuffer.get());
}

int tzAviSource::ReadNextVideoFrame(tzVideoFrame& frame) {
  return ReadNextVideoFrameVia(*this, frame, scratchBuffer.get());
}

tzIRawDataStream* tzAviSource::GetAudioStream() {
  if (aviFileParser) return aviFileParser->GetStream(0, StreamKind::Audio);
  if (ownParser) return ownParser->GetStream(0, StreamKind::Audio);
  return nullptr;
}

int tzAviSource::Close() {
  if (decoder) decoder->End();
  decoder.reset();
  samples.reset();
  aviFileParser.reset();
  ownParser.reset();
  videoStream = nullptr;
  path.clear();
  hasPath = false;
  inputFormat.clear();
  outputFormat.clear();
  sampleBuffer.reset();
  scratchBuffer.reset();
  heldPicture.reset();
  heldIndex = -1;
  emptyUpTo = -1;
  decoderNext = 0;
  sampleCapacity = 0;
  scratchSize = 0;
  current = 0;
  height = 0;
  rowSize = 0;
  width = 0;
  // No frame is valid any more, so no read reaches the released stream.
  frameCount = 0;
  first = 0;
  last = -1;
  return 0;
}

void tzAviSource::AppendFormat(char* text, int size) {
  if (colorType >= 0 && colorType < int(std::size(kReading))) tzAppendText(text, size, "%s", kReading[colorType]);
  if (decoder) {
    std::string description = decoder->Description().substr(0, 127);
    tzAppendText(text, size, " decompressor %s", description.c_str());
  } else {
    tzAppendText(text, size, " raw stream");
  }
}

void tzAviSource::GetDescription(char* text, int size) {
  tzFormatText(text, size, "%s", "");
  if (hasPath) tzAppendText(text, size, "file \"%s\", ", path.c_str());
  AppendFormat(text, size);
}

void tzAviSource::GetFormatDescription(char* text, int size) {
  tzFormatText(text, size, "%s", "");
  AppendFormat(text, size);
}

void tzAviSource::GetErrorText(int code, char* text, int size) {
  tzFormatText(text, size, "%s", "");
  if (hasPath) tzAppendText(text, size, "Error when reading file \"%s\": ", path.c_str());
  tzAppendText(text, size, "%s", tzErrorMessage(kErrors, code, "Unrecognized error!"));
}

bool tzAviSource::IsBadFrameNumber(int i) { return i < first || i > last; }
bool tzAviSource::IsEndOfStream() { return current < first || current > last; }
int tzAviSource::GetWidth() { return width; }
int tzAviSource::GetHeight() { return height; }
int tzAviSource::GetColorType() { return colorType; }
int tzAviSource::GetRate() { return int(info.rate); }
int tzAviSource::GetScale() { return int(info.scale); }
int tzAviSource::GetFrameCount() { return frameCount; }
int tzAviSource::GetPosition() { return current - first; }
const char* tzAviSource::GetOpenErrorDetail() const { return openErrorDetail.c_str(); }
