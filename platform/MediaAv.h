#pragma once
// The demuxer/decoder setup shared by the indexer and the clip.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/AvHandles.h"

// swscale writes whole vector chunks and may write past the end of a row, and so past the
// end of a plane that has no padding after its last row. This scaler lets it write into a
// padded picture of its own (kept from call to call) and copies out exactly `rowBytes[i]`
// bytes of `rows[i]` rows per plane into `planes[i]` with `strides[i]` (negative for
// bottom-up rows). Planes with a null pointer are not wanted.
class ExactScaler {
 public:
  // The (cached) context from f's size and format to width x height in format; null when
  // swscale has none. Callers may set its colour details before Scale.
  SwsContext* Prepare(const AVFrame* f, int width, int height, AVPixelFormat format);
  // Scales f with the prepared context into the planes.
  bool Scale(const AVFrame* f, uint8_t* const planes[4], const int strides[4], const int rowBytes[4],
             const int rows[4]);

 private:
  int outWidth = 0, outHeight = 0;
  AVPixelFormat outFormat = AV_PIX_FMT_NONE;
  SwsPtr sws;
  std::unique_ptr<uint8_t[]> scratch;
  size_t scratchSize = 0;
};

// An input opened for reading one video stream: the other streams are discarded so that the
// demuxer does not hand them out.
struct MediaInput {
  AvFormatPtr format;
  int stream = -1;
  AVStream* Stream() const { return format->streams[stream]; }
};

// Sets FFmpeg's log level once: quiet but for fatal errors, unless VANTREL_FFMPEG_LOG asks for
// more (error, warning, info, debug).
void QuietLibraryLogs();

// Opens path and selects its best video stream (or the given one). On failure returns false
// with the reason (FFmpeg's text, or why the file is no recording) in *why. beforeProbe, when
// given, sees the demuxer before it probes the streams (avformat_find_stream_info).
bool OpenMediaInput(const std::string& path, int wantedStream, MediaInput* input, std::string* why,
                    const std::function<void(AVFormatContext*)>& beforeProbe = {});

// A decoder for the input's video stream with the given thread count (0: automatic), or for
// packets with the given parameters.
AvCodecPtr OpenVideoDecoder(const MediaInput& input, int threads, std::string* why,
                            const AVCodecParameters* parameters = nullptr);

// Seeking by byte position is exact for formats without a usable sample index.
bool SeeksByBytes(const AVFormatContext* format);

struct MediaKeyEntry;

// Reads the packets of one video stream and places the demuxer on a key packet, exactly: the
// seek lands at or before the key (by byte position where the format has no sample index, by
// decode timestamp elsewhere) and the packets before the key are skipped.
//
// MPEG-4 Part 2 packets that pack a B-picture behind its reference (AVI files of DivX-era
// encoders) are unpacked, one picture per packet, as FFmpeg's mpeg4_unpack_bframes filter does.
// Where the demuxer's timestamps and positions cannot tell pictures apart (program and
// elementary streams of MPEG-1/2, where packets often carry neither; packed B-pictures, which
// share their packet's), the reader numbers the packets in decode order instead: each packet's
// pts becomes its number, counted from the file start, and the decoder hands it on to the
// picture. Those codecs reorder by picture type alone, so the number identifies the picture.
class MediaPacketReader {
 public:
  bool Open(const std::string& path, int stream, std::string* why);
  // Next packet of the stream into packet; negative at the end of the file or on a read error.
  int Read(AVPacket* packet);
  // Places the reader on key; the key's packet is left in packet. False when it is not found.
  bool SeekToKey(const MediaKeyEntry& key, bool byBytes, AVPacket* packet);
  // Whether packets carry decode-order numbers in place of their pts.
  bool NumbersPackets() const { return numbered; }
  // The codec parameters of the packets Read hands out.
  const AVCodecParameters* Parameters() const;
  MediaInput input;

 private:
  int ReadRaw(AVPacket* packet);
  bool Rewind(bool byBytes);
  bool FindKey(const MediaKeyEntry& key, bool byBytes, bool stopWhenPassed, AVPacket* packet);
  void Restart();

  AvBsfPtr unpack;
  bool endSent = false;
  bool numbered = false;
  int64_t nextNumber = 0;
};

// Whether packets of this input are numbered in decode order (see MediaPacketReader).
bool NumbersPacketsOf(const MediaInput& input);

// The picture type (AV_PICTURE_TYPE_I, _P, _B, _S) an MPEG-1/2 or MPEG-4 Part 2 packet codes,
// from its picture header; AV_PICTURE_TYPE_NONE when it holds none.
int PictureTypeOf(AVCodecID codec, const uint8_t* data, int size);

// A hash of a packet's size and bytes: how a numbered key is found again after a seek.
uint64_t PacketSignature(const AVPacket* packet);

// The identity part of a timestamp: its lowest 33 bits, which survive every unwrapping.
int64_t PtsIdOf(int64_t pts);
