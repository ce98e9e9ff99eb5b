/*
 * Opens a recording with FFmpeg, sets up a decoder for its video stream, reads that stream's
 * packets, finds a key packet again after a seek, and scales decoded pictures.
 * MediaPacketReader::Open has to succeed before its other calls, since it fills the input they
 * use. Read draws packets from the demuxer, passes them through the unpacking filter where there
 * is one, and numbers them last. SeekToKey places the demuxer and then goes through the same Read,
 * so both share the filter, endSent and nextNumber, which Restart resets at each repositioning.
 * ExactScaler stands apart: Prepare sets the output size and format that Scale works with.
 */
#include "platform/MediaAv.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <mutex>

#include "platform/AvError.h"
#include "platform/MediaIndex.h"

void QuietLibraryLogs() {
  // Damaged broadcasts make FFmpeg log on every packet; damage is handled here, not reported.
  // VANTREL_FFMPEG_LOG=error, warning, info or debug shows its messages for a look into a file.
  static std::once_flag quiet;
  // The variable is looked up once per process, so later changes to it have no effect. A value not
  // in the table leaves the level at fatal.
  std::call_once(quiet, [] {
    int level = AV_LOG_FATAL;
    if (const char* wanted = std::getenv("VANTREL_FFMPEG_LOG")) {
      static const std::pair<const char*, int> kLevels[] = {
          {"error", AV_LOG_ERROR}, {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO}, {"debug", AV_LOG_DEBUG}};
      for (const auto& [name, value] : kLevels)
        if (std::strcmp(wanted, name) == 0) level = value;
    }
    av_log_set_level(level);
  });
}

bool OpenMediaInput(const std::string& path, int wantedStream, MediaInput* input, std::string* why,
                    const std::function<void(AVFormatContext*)>& beforeProbe) {
  QuietLibraryLogs();
  AVFormatContext* raw = nullptr;
  int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (rc < 0) {
    *why = AvErrorText(rc);
    return false;
  }
  // Owned from here on, so that every early return below closes the input.
  AvFormatPtr format(raw);
  // Text files open as "video" through FFmpeg's tty demuxer; they are no recordings.
  const char* name = format->iformat ? format->iformat->name : "";
  if (std::strcmp(name, "tty") == 0) {
    *why = "not a video recording (text file)";
    return false;
  }
  if (beforeProbe) beforeProbe(format.get());
  rc = avformat_find_stream_info(format.get(), nullptr);
  if (rc < 0) {
    *why = AvErrorText(rc);
    return false;
  }
  int stream = wantedStream;
  if (stream < 0) stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // Also catches the negative error code of av_find_best_stream, and a wanted stream that is out
  // of range or not video.
  if (stream < 0 || stream >= int(format->nb_streams) ||
      format->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    *why = "no video stream";
    return false;
  }
  AVCodecID codec = format->streams[stream]->codecpar->codec_id;
  if (codec == AV_CODEC_ID_ANSI || codec == AV_CODEC_ID_TEXT || codec == AV_CODEC_ID_NONE) {
    *why = "not a video recording";
    return false;
  }
  for (unsigned i = 0; i < format->nb_streams; ++i)
    format->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  // The caller's input is touched only here, after every check, so a failed open leaves it as it
  // was.
  input->format = std::move(format);
  input->stream = stream;
  return true;
}

AvCodecPtr OpenVideoDecoder(const MediaInput& input, int threads, std::string* why,
                            const AVCodecParameters* parameters) {
  const AVCodecParameters* par = parameters ? parameters : input.Stream()->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) {
    *why = std::string("no decoder for ") + avcodec_get_name(par->codec_id);
    return nullptr;
  }
  AvCodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) {
    *why = "out of memory";
    return nullptr;
  }
  int rc = avcodec_parameters_to_context(ctx.get(), par);
  if (rc >= 0) {
    // The context's fields have to be set between copying the parameters and opening the codec. A
    // negative thread count becomes 1, while 0 is passed on and lets FFmpeg choose.
    ctx->pkt_timebase = input.Stream()->time_base;
    ctx->thread_count = threads < 0 ? 1 : threads;
    rc = avcodec_open2(ctx.get(), codec, nullptr);
  }
  if (rc < 0) {
    *why = AvErrorText(rc);
    return nullptr;
  }
  return ctx;
}

bool SeeksByBytes(const AVFormatContext* format) {
  static const char* const kByteSeekFormats[] = {"mpegts", "mpeg", "mpegvideo", "h264", "hevc", "m4v"};
  const char* name = format->iformat ? format->iformat->name : "";
  // Whole names are compared, so a demuxer whose name is a list, such as "mov,mp4,...", does not
  // match.
  for (const char* f : kByteSeekFormats)
    if (std::strcmp(name, f) == 0) return true;
  return false;
}

uint64_t PacketSignature(const AVPacket* packet) {
  // The size goes into the start value and each byte is then mixed in order. Signatures are saved
  // in index files, so changing this hash keeps numbered keys of saved indexes from being
  // recognised.
  uint64_t h = 1469598103934665603ull ^ uint64_t(packet->size);
  for (int i = 0; i < packet->size; ++i) h = (h ^ packet->data[i]) * 1099511628211ull;
  return h;
}

int64_t PtsIdOf(int64_t pts) {
  // The mask also brings negative values into 0..2^33-1: -1 becomes 8589934591, and 2^33 + 5
  // becomes 5. kNoPts lies outside that range, so a missing timestamp never equals a real one.
  return pts == AV_NOPTS_VALUE ? MediaIndex::kNoPts : (pts & ((int64_t(1) << 33) - 1));
}

bool NumbersPacketsOf(const MediaInput& input) {
  const AVCodecID codec = input.Stream()->codecpar->codec_id;
  // Codec and container must both qualify: MPEG-2 in a transport stream keeps its timestamps, in a
  // program stream it is numbered.
  if (codec != AV_CODEC_ID_MPEG1VIDEO && codec != AV_CODEC_ID_MPEG2VIDEO && codec != AV_CODEC_ID_MPEG4) return false;
  static const char* const kFormats[] = {"mpeg", "mpegvideo", "m4v", "avi"};
  const char* name = input.format->iformat ? input.format->iformat->name : "";
  for (const char* f : kFormats)
    if (std::strcmp(name, f) == 0) return true;
  return false;
}

int PictureTypeOf(AVCodecID codec, const uint8_t* data, int size) {
  // Stops at the first picture header of the codec. The bound keeps data[i + 5] inside the packet,
  // so a header cut off earlier counts as none.
  for (int i = 0; i + 5 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t code = data[i + 3];
    if (codec == AV_CODEC_ID_MPEG4 && code == 0xb6) {  // VOP: 2 bits of coding type
      static const int kTypes[] = {AV_PICTURE_TYPE_I, AV_PICTURE_TYPE_P, AV_PICTURE_TYPE_B, AV_PICTURE_TYPE_S};
      return kTypes[data[i + 4] >> 6];
    }
    if (codec != AV_CODEC_ID_MPEG4 && code == 0x00) {  // picture: 10 bits of temporal reference, 3 of type
      // The temporal reference fills data[i + 4] and the top two bits of data[i + 5]; the type is
      // the next three bits. For example 0x10 >> 3 is 2, a P picture.
      switch ((data[i + 5] >> 3) & 7) {
        case 1: return AV_PICTURE_TYPE_I;
        case 2: return AV_PICTURE_TYPE_P;
        case 3: return AV_PICTURE_TYPE_B;
        default: return AV_PICTURE_TYPE_NONE;
      }
    }
  }
  return AV_PICTURE_TYPE_NONE;
}

bool MediaPacketReader::Open(const std::string& path, int stream, std::string* why) {
  if (!OpenMediaInput(path, stream, &input, why)) return false;
  numbered = NumbersPacketsOf(input);
  if (input.Stream()->codecpar->codec_id == AV_CODEC_ID_MPEG4) {
    const AVBitStreamFilter* filter = av_bsf_get_by_name("mpeg4_unpack_bframes");
    AVBSFContext* raw = nullptr;
    if (!filter || av_bsf_alloc(filter, &raw) < 0) {
      *why = "no mpeg4_unpack_bframes filter in this FFmpeg";
      return false;
    }
    unpack.reset(raw);
    // The filter needs its input parameters and time base before av_bsf_init, which settles
    // par_out, the parameters handed out by Parameters().
    int rc = avcodec_parameters_copy(unpack->par_in, input.Stream()->codecpar);
    unpack->time_base_in = input.Stream()->time_base;
    if (rc >= 0) rc = av_bsf_init(unpack.get());
    if (rc < 0) {
      *why = AvErrorText(rc);
      return false;
    }
  }
  return true;
}

const AVCodecParameters* MediaPacketReader::Parameters() const {
  return unpack ? unpack->par_out : input.Stream()->codecpar;
}

int MediaPacketReader::ReadRaw(AVPacket* packet) {
  for (int again = 0;;) {
    av_packet_unref(packet);
    int rc = av_read_frame(input.format.get(), packet);
    // The 1000th EAGAIN within one call is returned as an error, so a demuxer that never delivers
    // cannot hang the reader.
    if (rc == AVERROR(EAGAIN) && ++again < 1000) continue;
    if (rc < 0) return rc;
    if (packet->stream_index == input.stream) return 0;
  }
}

int MediaPacketReader::Read(AVPacket* packet) {
  for (;;) {
    // The filter is emptied before it is fed, because one packet may yield several pictures;
    // EAGAIN means that it wants more input.
    if (unpack) {
      av_packet_unref(packet);
      int rc = av_bsf_receive_packet(unpack.get(), packet);
      if (rc == 0) break;
      if (rc != AVERROR(EAGAIN)) return rc < 0 ? rc : AVERROR_EOF;
    }
    int rc = ReadRaw(packet);
    if (rc < 0) {
      if (!unpack || endSent) return rc;
      // The null packet tells the filter that the input has ended, and the loop then collects what
      // it still holds. A read error takes the same path, so with a filter the caller normally
      // sees AVERROR_EOF instead of that error.
      endSent = true;
      av_bsf_send_packet(unpack.get(), nullptr);
      continue;
    }
    if (!unpack) break;
    // The filter takes over the packet only on success. A refused one is released here and
    // skipped, and uses up no number.
    if (av_bsf_send_packet(unpack.get(), packet) < 0) av_packet_unref(packet);
  }
  // Numbered after unpacking, so two pictures from one packet get two consecutive numbers.
  if (numbered) packet->pts = nextNumber++;
  return 0;
}

void MediaPacketReader::Restart() {
  // Flushing drops pictures from the old position and lets the filter take input again after an
  // end was sent.
  if (unpack) av_bsf_flush(unpack.get());
  endSent = false;
  nextNumber = 0;
}

bool MediaPacketReader::SeekToKey(const MediaKeyEntry& key, bool byBytes, AVPacket* packet) {
  AVFormatContext* f = input.format.get();
  bool placed;
  if (byBytes) {
    placed = key.pos >= 0 && av_seek_frame(f, -1, key.pos, AVSEEK_FLAG_BYTE) >= 0;
  } else {
    // A numbered key's ptsId is a packet count, not a time, so it cannot serve as a seek target.
    // Without any timestamp the seek is skipped and the walk from the file start does the work.
    int64_t ts = key.dts != MediaIndex::kNoPts ? key.dts : numbered ? MediaIndex::kNoPts : key.ptsId;
    placed = ts != MediaIndex::kNoPts && av_seek_frame(f, input.stream, ts, AVSEEK_FLAG_BACKWARD) >= 0;
  }
  Restart();
  if (placed && FindKey(key, byBytes, true, packet)) return true;
  // The seek missed the key: walk to it from the start of the file.
  return Rewind(byBytes) && FindKey(key, byBytes, false, packet);
}

bool MediaPacketReader::Rewind(bool byBytes) {
  AVFormatContext* f = input.format.get();
  // The count must begin at 0 here, because FindKey then compares it directly with the key's
  // number.
  Restart();
  if (byBytes) return av_seek_frame(f, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
  return avformat_seek_file(f, input.stream, INT64_MIN, INT64_MIN, INT64_MIN, 0) >= 0 ||
         av_seek_frame(f, input.stream, INT64_MIN, AVSEEK_FLAG_BACKWARD) >= 0;
}

bool MediaPacketReader::FindKey(const MediaKeyEntry& key, bool byBytes, bool stopWhenPassed, AVPacket* packet) {
  // Numbered keys are looked for a few packets past their position, where the demuxer may
  // hand them out after a seek.
  constexpr int kSearchAfterPassing = 16;
  int passed = 0;
  while (Read(packet) >= 0) {
    if (numbered) {
      // After a seek, a numbered key is known by its bytes: the demuxer may report other
      // positions and timestamps then, and hand out a piece of the picture before first. The
      // count goes on from the key's number. From the file start, the count itself finds it.
      if (stopWhenPassed ? PacketSignature(packet) == key.signature : packet->pts == key.ptsId) {
        // After a seek the count began at 0, so the third packet carries 2. If it is key 250, it
        // becomes 250 here and the next packet gets 251.
        packet->pts = key.ptsId;
        nextNumber = key.ptsId + 1;
        return true;
      }
    } else if (packet->pos == key.pos && PtsIdOf(packet->pts) == key.ptsId) {
      return true;
    }
    if (!stopWhenPassed) continue;
    // An unnumbered key is given up at the first packet beyond its position, a numbered one at the
    // 17th. SeekToKey then walks from the file start.
    if (byBytes && packet->pos > key.pos && (!numbered || ++passed > kSearchAfterPassing)) return false;
    if (!byBytes && key.dts != MediaIndex::kNoPts && packet->dts != AV_NOPTS_VALUE && packet->dts > key.dts)
      return false;
  }
  return false;
}

SwsContext* ExactScaler::Prepare(const AVFrame* f, int width, int height, AVPixelFormat format) {
  if (f->width <= 0 || f->height <= 0 || f->format < 0 || width <= 0 || height <= 0) return nullptr;
  // sws_getCachedContext either reuses the old context or frees it, so ownership is released to it
  // and the result taken back.
  sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, AVPixelFormat(f->format), width, height, format,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr));
  outWidth = width;
  outHeight = height;
  outFormat = format;
  return sws.get();
}

bool ExactScaler::Scale(const AVFrame* f, uint8_t* const planes[4], const int strides[4], const int rowBytes[4],
                        const int rows[4]) {
  if (!sws) return false;
  int lines[4] = {};
  if (av_image_fill_linesizes(lines, outFormat, outWidth) < 0) return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(outFormat);
  if (!desc) return false;
  // Rows padded to 64 bytes, and a guard of a few such rows after the last plane.
  constexpr int kAlign = 64;
  uint8_t* own[4] = {};
  size_t offsets[4] = {}, planeRows[4] = {}, total = 0;
  for (int i = 0; i < 4 && lines[i] > 0; ++i) {
    // Rounds up to a multiple of 64: a 720-byte row takes 768.
    lines[i] = (lines[i] + kAlign - 1) / kAlign * kAlign;
    const int shift = (i == 1 || i == 2) ? desc->log2_chroma_h : 0;
    // The double negation rounds up, so an odd height keeps its last chroma row: 5 rows with a
    // shift of 1 give 3.
    planeRows[i] = size_t(-((-outHeight) >> shift));
    offsets[i] = total;
    total += size_t(lines[i]) * planeRows[i];
  }
  total += 4 * size_t(kAlign);
  // The buffer only grows. When memory runs out, the old buffer and its size stay valid together.
  if (total > scratchSize) {
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[total]);
    if (!grown) return false;
    scratch = std::move(grown);
    scratchSize = total;
  }
  // Pointers are formed only now, since growing may have moved the buffer.
  for (int i = 0; i < 4 && lines[i] > 0; ++i) own[i] = scratch.get() + offsets[i];
  if (sws_scale(sws.get(), f->data, f->linesize, 0, f->height, own, lines) <= 0) return false;
  for (int i = 0; i < 4; ++i) {
    if (!planes[i]) continue;
    // Refuses planes the format lacks and sizes beyond the scratch picture. Planes before the
    // refused one have already been copied by then.
    if (!own[i] || rowBytes[i] < 0 || rowBytes[i] > lines[i] || rows[i] < 0 || size_t(rows[i]) > planeRows[i])
      return false;
    for (int y = 0; y < rows[i]; ++y)
      std::memcpy(planes[i] + ptrdiff_t(y) * strides[i], own[i] + size_t(y) * size_t(lines[i]), size_t(rowBytes[i]));
  }
  return true;
}
