// vantrel-render: plays a script of the frame server into a video file, so that the result
// scripts (Result.avs, Commercial.avs, DebugScript.avs) can be watched with any player.
//
//   vantrel-render [--crf N] SCRIPT OUTPUT
//
// OUTPUT's extension picks the format: .mp4 and .mkv get H.264 (libx264), .ts gets MPEG-2.
// Video only: scripts serve pictures, not sound.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "platform/AvError.h"
#include "platform/MediaAv.h"
#include "platform/Script.h"
#include "tools/common/MessageText.h"
#include "tools/common/OutputFile.h"
#include "tools/common/ToolOptions.h"
#include "tools/vantrel-render/OpenWatch.h"

namespace fs = std::filesystem;

namespace {

// Encodes the clip a script returns into a video file through FFmpeg's libraries. main picks the
// format from OUTPUT's extension, evaluates the script while an OpenWatch looks for reads of
// OUTPUT, and hands the clip to a Renderer. The Renderer opens encoder and muxer, then takes the
// frames in order, converting each to 4:2:0, encoding it and writing the packets that come out. It
// works on the path OutputFile supplies; Commit comes last, after a second look at the watch, so a
// failure or a refusal on the way ends the program before it.
const char kUsage[] =
    "usage: vantrel-render [--crf N] SCRIPT OUTPUT\n"
    "\n"
    "Evaluates SCRIPT (Result.avs, Commercial.avs, DebugScript.avs or any other script of\n"
    "the frame server) and encodes its clip to OUTPUT. The extension picks the format:\n"
    "  .mp4, .mkv  H.264 (libx264)\n"
    "  .ts         MPEG-2 video in MPEG-TS\n"
    "The output has video only: scripts serve pictures, not sound.\n"
    "\n"
    "  --crf N, --quality N  constant quality, lower is better: the CRF of H.264\n"
    "                        (0-51, default 20) or the quantiser of MPEG-2 (1-31, default 3)\n";

// Ties an extension to FFmpeg's names for muxer and encoder and to the quality scale of that
// encoder. The scales differ, so a quality is meaningful only together with its kind.
struct OutputKind {
  const char* extension;
  const char* muxer;
  const char* encoder;
  int defaultQuality, minQuality, maxQuality;
};
const OutputKind kKinds[] = {
    {".mp4", "mp4", "libx264", 20, 0, 51},
    {".mkv", "matroska", "libx264", 20, 0, 51},
    {".ts", "mpegts", "mpeg2video", 3, 1, 31},
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "vantrel-render: %s\n", message.c_str());
  return 1;
}

// The cast keeps bytes above 127 from reaching tolower as negative values, for which it is
// undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "rendering: frame 120 of 500 (24%)", over itself on a terminal, every tenth otherwise.
class Progress {
 public:
  explicit Progress(int total) : total(total), terminal(isatty(STDOUT_FILENO) != 0) {}
  void Update(int done) {
    // Widened to 64 bits because done * 100 would overflow an int past frame 21,474,836.
    const int percent = int(int64_t(done) * 100 / std::max(total, 1));
    // `last` changes only when something is printed. Off a terminal a line appears when the tens
    // digit moves: with 500 frames the first comes at frame 50 (10%), since last = -1 divided by
    // 10 is also 0. The final frame gets its line in either case.
    if (percent == last || (!terminal && percent / 10 == last / 10 && done != total)) return;
    last = percent;
    std::printf(terminal ? "\rrendering: frame %d of %d (%d%%)" : "rendering: frame %d of %d (%d%%)\n", done, total,
                percent);
    if (terminal && done == total) std::printf("\n");
    std::fflush(stdout);
  }

 private:
  int total;
  bool terminal;
  int last = -1;
};

// Good for one Run: Open sets up the members, then Picture and Send alternate for each frame, and
// a Send without a frame empties the encoder before the trailer is written.
class Renderer {
 public:
  Renderer(ClipPtr clip, const OutputKind& kind, int quality) : clip(std::move(clip)), kind(kind), quality(quality) {}
  // Renders to the file at `path`; messages call it `name`.
  bool Run(const std::string& path, const std::string& name, std::string* error);

 private:
  bool Open(const std::string& path, const std::string& name, std::string* error);
  bool Picture(int n, AVFrame* frame, std::string* error);
  bool Send(AVFrame* frame, std::string* error);

  ClipPtr clip;
  // Held by reference, so the kind must outlive the renderer; main passes an entry of the static
  // kKinds.
  const OutputKind& kind;
  int quality;
  AvOutputPtr out;
  AvCodecPtr enc;
  // Belongs to the format context in `out` and is valid only as long as that is.
  AVStream* stream = nullptr;
  SwsPtr sws;
  // One frame in the clip's own layout, sized in Open and refilled by each Picture.
  std::vector<uint8_t> buffer;
};

// Returns false so that callers can set the message and leave in one statement.
bool AvFail(std::string* error, const std::string& what, int rc) {
  *error = what + ": " + AvErrorText(rc);
  return false;
}

bool Renderer::Open(const std::string& path, const std::string& name, std::string* error) {
  const ClipInfo& info = clip->Info();
  const AVCodec* codec = avcodec_find_encoder_by_name(kind.encoder);
  if (!codec) return *error = std::string("no ") + kind.encoder + " encoder in this FFmpeg", false;
  // 4:2:0 keeps one chroma sample for each 2x2 block, which an odd size would not fill.
  if (info.width <= 0 || info.height <= 0 || info.width % 2 || info.height % 2) {
    *error = "the clip is " + std::to_string(info.width) + "x" + std::to_string(info.height) +
             "; the encoder needs an even width and height";
    return false;
  }
  AVFormatContext* raw = nullptr;
  // The muxer is named outright, so the format does not hang on how `path` ends.
  int rc = avformat_alloc_output_context2(&raw, nullptr, kind.muxer, path.c_str());
  if (rc < 0 || !raw) return AvFail(error, std::string("cannot write ") + kind.muxer + " files", rc);
  out.reset(raw);
  enc.reset(avcodec_alloc_context3(codec));
  if (!enc) return *error = "out of memory", false;
  enc->width = info.width;
  enc->height = info.height;
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->color_range = AVCOL_RANGE_MPEG;
  enc->framerate = AVRational{info.rateNum, info.rateDen};
  // The inverse of the frame rate: one tick lasts one frame, which lets Run use the frame number
  // as pts.
  enc->time_base = AVRational{info.rateDen, info.rateNum};
  // A key frame at least about every two seconds: 30000/1001 gives 29 * 2 = 58. The outer max
  // keeps rates below one frame per second from giving 0.
  enc->gop_size = std::max(1, info.rateNum / std::max(info.rateDen, 1)) * 2;
  // Some containers keep the codec headers in their own header instead of in the stream. The
  // encoder must learn this before avcodec_open2.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (std::strcmp(kind.encoder, "libx264") == 0) {
    av_opt_set(enc->priv_data, "preset", "veryfast", 0);
    av_opt_set(enc->priv_data, "crf", std::to_string(quality).c_str(), 0);
  } else {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    // Fixed-quantiser mode expects lambda units, so quality 3 becomes 3 * 118 = 354.
    enc->global_quality = FF_QP2LAMBDA * quality;
    enc->max_b_frames = 2;
  }
  rc = avcodec_open2(enc.get(), codec, nullptr);
  if (rc < 0) {
    return AvFail(error, "cannot start the " + std::string(kind.encoder) + " encoder for " + std::to_string(info.width) +
                             "x" + std::to_string(info.height) + " at " + std::to_string(info.rateNum) + "/" +
                             std::to_string(info.rateDen) + " frames per second",
                  rc);
  }
  stream = avformat_new_stream(out.get(), nullptr);
  if (!stream) return *error = "out of memory", false;
  stream->time_base = enc->time_base;
  stream->avg_frame_rate = enc->framerate;
  // Copied after the encoder is open, because opening it fills in the headers the muxer needs.
  rc = avcodec_parameters_from_context(stream->codecpar, enc.get());
  if (rc < 0) return AvFail(error, "cannot set up the video stream", rc);
  rc = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return AvFail(error, "cannot create " + Quoted(name), rc);
  // The muxer may replace stream->time_base here, which is why Send rescales the packets' times.
  rc = avformat_write_header(out.get(), nullptr);
  if (rc < 0) return AvFail(error, "cannot write the header", rc);
  buffer.resize(ClipFrameSize(info));
  return true;
}

// Frame n of the clip into the encoder's picture: YV12 planes are copied (V comes before U in
// the clip's layout), YUY2 is converted to 4:2:0.
bool Renderer::Picture(int n, AVFrame* frame, std::string* error) {
  const ClipInfo& info = clip->Info();
  if (!clip->GetFrame(n, buffer.data())) return *error = "the script cannot produce frame " + std::to_string(n), false;
  // The encoder may still hold a reference to the last picture's data. This gives the frame a
  // buffer of its own in that case, so that the new picture does not overwrite one waiting to be
  // encoded.
  if (av_frame_make_writable(frame) < 0) return *error = "out of memory", false;
  const int w = info.width, h = info.height;
  if (info.colorType == 3) {
    // Made at the first YUY2 frame and kept, as the size stays the same for the whole clip.
    if (!sws) {
      sws.reset(sws_getContext(w, h, AV_PIX_FMT_YUYV422, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
      if (!sws) return *error = "cannot convert YUY2 pictures", false;
    }
    const uint8_t* src[1] = {buffer.data()};
    const int stride[1] = {2 * w};
    sws_scale(sws.get(), src, stride, 0, h, frame->data, frame->linesize);
    return true;
  }
  const uint8_t* y = buffer.data();
  const uint8_t* v = y + size_t(w) * size_t(h);
  // For 720x480, V starts at byte 345,600 and U at 432,000. The copies below put them back in the
  // encoder's order, U in plane 1 and V in plane 2, row by row because FFmpeg's rows may be
  // padded.
  const uint8_t* u = v + size_t(w / 2) * size_t(h / 2);
  av_image_copy_plane(frame->data[0], frame->linesize[0], y, w, w, h);
  av_image_copy_plane(frame->data[1], frame->linesize[1], u, w / 2, w / 2, h / 2);
  av_image_copy_plane(frame->data[2], frame->linesize[2], v, w / 2, w / 2, h / 2);
  return true;
}

// Hands over one picture, or with a null frame announces the end, and writes the packets that are
// ready.
bool Renderer::Send(AVFrame* frame, std::string* error) {
  int rc = avcodec_send_frame(enc.get(), frame);
  if (rc < 0) return AvFail(error, "the encoder failed", rc);
  AvPacketPtr pkt(av_packet_alloc());
  if (!pkt) return *error = "out of memory", false;
  // A picture may yield no packet, as the encoder looks ahead, or several. Reading until it has no
  // more also makes room for the next picture.
  while ((rc = avcodec_receive_packet(enc.get(), pkt.get())) >= 0) {
    // For example, MPEG-TS counts in 1/90000 s, so at 25 frames per second frame 1 moves from tick
    // 1 to 3600.
    av_packet_rescale_ts(pkt.get(), enc->time_base, stream->time_base);
    pkt->stream_index = stream->index;
    rc = av_interleaved_write_frame(out.get(), pkt.get());
    if (rc < 0) return AvFail(error, "cannot write the output", rc);
  }
  // EAGAIN means the encoder wants another picture and EOF that it is drained; both are normal
  // ends of the loop.
  if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) return AvFail(error, "the encoder failed", rc);
  return true;
}

bool Renderer::Run(const std::string& path, const std::string& name, std::string* error) {
  if (!Open(path, name, error)) return false;
  AvFramePtr frame(av_frame_alloc());
  if (!frame) return *error = "out of memory", false;
  frame->format = enc->pix_fmt;
  frame->width = enc->width;
  frame->height = enc->height;
  // Format and size must be set first, since they decide how much is allocated.
  if (av_frame_get_buffer(frame.get(), 0) < 0) return *error = "out of memory", false;
  const int count = clip->Info().frameCount;
  Progress progress(count);
  for (int n = 0; n < count; ++n) {
    if (!Picture(n, frame.get(), error)) return false;
    frame->pts = n;
    if (!Send(frame.get(), error)) return false;
    progress.Update(n + 1);
  }
  // Draws out the pictures the encoder still holds back; without it the end of the clip would be
  // lost.
  if (!Send(nullptr, error)) return false;
  int rc = av_write_trailer(out.get());
  if (rc < 0) return AvFail(error, "cannot finish the output", rc);
  // Closed here rather than left to clean-up, so that an error in writing the last buffered bytes
  // is reported before main commits the file.
  rc = avio_closep(&out->pb);
  if (rc < 0) return AvFail(error, "cannot write the output", rc);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are no news to the user
  // 63 is only an outer limit, as the format is not known yet. The range of the chosen kind is
  // checked further down: 40 passes here but is refused for .ts.
  static constexpr ToolOption kOptions[] = {{"--crf", "--quality", OptionKind::Number, "value", 0, 63}};
  ToolArguments arguments;
  std::string badValue;
  const ArgumentsOutcome outcome = ParseToolArguments(argc, argv, kOptions, {}, &arguments, &badValue);
  if (const int status = ExitStatusOf(outcome, "vantrel-render", kUsage, badValue); status >= 0) return status;
  const std::vector<std::string>& positional = arguments.positional;
  // -1 lies outside the accepted range and so marks the option as not given.
  int quality = int(arguments.Number("--crf", -1));
  if (positional.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string script = positional[0], output = positional[1];
  const std::string extension = Lower(fs::path(output).extension().string());
  const OutputKind* kind = nullptr;
  for (const OutputKind& k : kKinds)
    if (extension == k.extension) kind = &k;
  if (!kind) return Fail("OUTPUT " + Quoted(output) + " must end in .mp4, .mkv or .ts");
  if (quality < 0) quality = kind->defaultQuality;
  if (quality < kind->minQuality || quality > kind->maxQuality) {
    return Fail("the quality for " + extension + " files goes from " + std::to_string(kind->minQuality) + " to " +
                std::to_string(kind->maxQuality));
  }
  std::error_code ec;
  if (!fs::is_regular_file(script, ec)) return Fail("cannot read " + Quoted(script) + ": no such file");
  const std::string refusal = OutputRefusal(output, {{script, "the script"}});
  if (!refusal.empty()) return Fail(refusal);
  // Every file the script reads, through imports and media sources, by whatever name: when
  // OUTPUT is one of them, the script reads what the render would replace.
  OpenWatch watch;
  // Has to come before the script is evaluated, or opens during evaluation would be missed.
  if (fs::exists(output, ec)) watch.Start(output);
  const std::string readByScript =
      "OUTPUT " + Quoted(output) + " is read by the script " + Quoted(script) + "; give another name";

  ScriptEngine engine;
  std::string error;
  ClipPtr clip = engine.EvaluateFile(script, &error);
  if (!clip) return Fail(error);
  // Scripts are read while they are evaluated; media files stay open while their clips live.
  if (watch.Opened()) return Fail(readByScript);
  // Follows the first check, so opens up to this point have been counted before the watch narrows
  // for the long render.
  watch.StopSeeingOtherOpens();
  const ClipInfo& info = clip->Info();
  if (info.frameCount <= 0) return Fail(Quoted(script) + " returns a clip without frames; nothing to render");
  // The rate's two halves become the encoder's time base, turned over, so neither may be zero.
  if (info.rateNum <= 0 || info.rateDen <= 0) return Fail(Quoted(script) + " returns a clip without a frame rate");
  std::printf("%s: %dx%d, %d frames at %d/%d frames per second\n", MessageText(script).c_str(), info.width, info.height,
              info.frameCount, info.rateNum, info.rateDen);

  OutputFile file;
  if (!file.Create(output, &error)) return Fail(error);
  {
    // The inner block destroys the renderer, and with it the encoder and muxer, before the file is
    // committed.
    Renderer renderer(clip, *kind, quality);
    if (!renderer.Run(file.WritePath(), output, &error)) return Fail(error);
  }
  // Frames may open files of their own (a source opened on first use).
  if (watch.Opened()) return Fail(readByScript);
  if (!file.Commit(&error)) return Fail(error);
  std::printf("wrote '%s'\n", MessageText(output).c_str());
  return 0;
}
