// vantrel-frames: plays a script of the frame server, or a recording, to standard output as
// YUV4MPEG2 (for ffmpeg, x264 and other tools that read y4m), or prints one MD5 of each
// frame's luma plane in the layout of ffmpeg's framemd5 lines.
//
//   vantrel-frames [--md5] [--frames LIST | --shuffle SEED] [--threads N] INPUT [-]
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

#include "mediatypes/tzColorType.h"
#include "platform/Script.h"
#include "tools/common/ToolOptions.h"

namespace fs = std::filesystem;

namespace {

// Turns the frames of one clip into a stream on standard output, either as y4m pictures or as text
// lines of MD5 sums. main checks the options, opens INPUT through the script engine (a recording
// is wrapped in a one-line script), and settles the order of frame numbers before it writes
// anything. One loop then reads each chosen frame into a buffer, lets LumaOf or PlanesOf rearrange
// it into a second one, and writes the result. Both buffers are sized once from the clip's info,
// and the two helpers rely on those sizes.
const char kUsage[] =
    "usage: vantrel-frames [--md5] [--frames LIST | --shuffle SEED] [--threads N] INPUT [-]\n"
    "\n"
    "Plays INPUT, a script of the frame server (.avs) or a recording, to standard output.\n"
    "  (default)        YUV4MPEG2: vantrel-frames Result.avs - | ffmpeg -i - out.mkv\n"
    "  --md5            one line per frame with the MD5 of its luma plane, laid out as\n"
    "                   ffmpeg's framemd5 lines (pts and dts are the frame number)\n"
    "  --frames LIST    only these frames, in this order: --frames 5,900,12 (ranges: 10-20)\n"
    "  --shuffle SEED   every frame once, in an order drawn from SEED\n"
    "  --threads N      decoder threads of the media sources (0: one per core; default 1)\n"
    "  --no-index-cache index recordings anew and keep no index file\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "vantrel-frames: %s\n", message.c_str());
  return 1;
}

// "5,900,12" or "0-99,200": frame numbers in the order given.
bool ParseFrames(const std::string& text, std::vector<int>* frames) {
  constexpr size_t kMaxListed = size_t(1) << 24;
  size_t at = 0;
  // The test is <= so that a trailing comma still yields a last, empty item: "5," goes round again
  // with at = 2 = size. Without one, at ends at size + 1 and the loop stops.
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(at, comma - at);
    // The search starts at the second character, so a leading minus is not taken for a range: "-5"
    // reaches ParseWholeNumber whole, with 0 as the lower bound.
    size_t dash = item.find('-', 1);
    long first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!ParseWholeNumber(item.c_str(), 0, INT32_MAX - 1, &first)) return false;
      // The second number has the first as its lower bound, which refuses a backward range such as
      // "20-10".
      last = first;
    } else if (!ParseWholeNumber(item.substr(0, dash).c_str(), 0, INT32_MAX - 1, &first) ||
               !ParseWholeNumber(item.substr(dash + 1).c_str(), first, INT32_MAX - 1, &last)) {
      return false;
    }
    // Tested before the range is expanded, so "0-2147483646" is refused without filling memory.
    // The limit counts what the list already holds, not just this item.
    if (frames->size() + size_t(last - first + 1) > kMaxListed) return false;
    for (long n = first; n <= last; ++n) frames->push_back(int(n));
    at = comma + 1;
  }
  return !frames->empty();
}

bool WriteAll(const void* data, size_t size) { return std::fwrite(data, 1, size, stdout) == size; }

// Luma of frame `frame` (in the clip's plain layout) into `luma`.
void LumaOf(const ClipInfo& info, const std::vector<uint8_t>& frame, std::vector<uint8_t>& luma) {
  const size_t pixels = size_t(info.width) * size_t(info.height);
  if (info.colorType == tzColorType::YUY2) {
    // YUY2 stores two pixels in four bytes, Y U Y V, so luma sits at the even offsets: pixels 0,
    // 1, 2 are bytes 0, 2, 4.
    for (size_t i = 0; i < pixels; ++i) luma[i] = frame[2 * i];
  } else {
    std::copy(frame.begin(), frame.begin() + ptrdiff_t(pixels), luma.begin());
  }
}

// The picture as y4m planes: Y, U, V (the clip holds YV12 as Y, V, U; YUY2 becomes 4:2:2). y4m
// rounds chroma sizes up where the clip's round down (odd sizes): the last row and column are
// repeated.
void PlanesOf(const ClipInfo& info, const std::vector<uint8_t>& frame, std::vector<uint8_t>& out) {
  const size_t w = size_t(info.width), h = size_t(info.height), pixels = w * h;
  if (info.colorType == tzColorType::YUY2) {
    uint8_t* y = out.data();
    uint8_t* u = y + pixels;
    // The U plane before it has half the width and the full height, as 4:2:2 asks. The three
    // planes together take 2 * pixels bytes, the size main gives `out` for YUY2.
    uint8_t* v = u + (w / 2) * h;
    for (size_t i = 0; i < pixels; ++i) y[i] = frame[2 * i];
    // One step for each pair of pixels, which share a U and a V: pair 1 takes bytes 5 and 7.
    for (size_t i = 0; i < pixels / 2; ++i) {
      u[i] = frame[4 * i + 1];
      v[i] = frame[4 * i + 3];
    }
    return;
  }
  // For a 5x3 picture the clip holds 2x1 chroma samples per plane, while y4m expects 3x2.
  const size_t cw = w / 2, ch = h / 2, outW = (w + 1) / 2, outH = (h + 1) / 2;
  std::copy(frame.begin(), frame.begin() + ptrdiff_t(pixels), out.begin());
  const uint8_t* v = frame.data() + pixels;
  const uint8_t* u = v + cw * ch;
  uint8_t* dst = out.data() + pixels;
  // Clamping x and y to the clip's last sample does the repeating: at width 5, x = 2 reads column
  // 1 again. A picture one pixel wide or high has no chroma samples at all, so it gets the neutral
  // 128; this test also keeps ch - 1 and cw - 1, which are unsigned, from wrapping around.
  for (const uint8_t* plane : {u, v})
    for (size_t y = 0; y < outH; ++y)
      for (size_t x = 0; x < outW; ++x) *dst++ = cw && ch ? plane[std::min(y, ch - 1) * cw + std::min(x, cw - 1)] : 128;
}

constexpr ToolOption kOptions[] = {
    {"--md5"},
    {"--no-index-cache"},
    {"--frames", nullptr, OptionKind::Text, "list"},
    {"--shuffle", nullptr, OptionKind::Number, "seed", 0, INT32_MAX},
    {"--threads", nullptr, OptionKind::Number, "value", 0, 64},
};

}  // namespace

int main(int argc, char** argv) {
  ToolArguments arguments;
  std::string badValue;
  const ArgumentsOutcome outcome = ParseToolArguments(argc, argv, kOptions, {}, &arguments, &badValue);
  // A negative status means carry on; 0 or more is the exit code to end with.
  if (const int status = ExitStatusOf(outcome, "vantrel-frames", kUsage, badValue); status >= 0) return status;
  const bool md5 = arguments.Has("--md5"), useIndexCache = !arguments.Has("--no-index-cache");
  const bool haveList = arguments.Has("--frames"), haveSeed = arguments.Has("--shuffle");
  const long threads = arguments.Number("--threads", 1), seed = arguments.Number("--shuffle", 0);
  std::vector<int> list;
  for (const GivenOption& given : arguments.given)
    if (given.option->kind == OptionKind::Text && !ParseFrames(given.text, &list))
      return ReportBadValue("vantrel-frames", BadValueMessage(given));
  const std::vector<std::string>& positional = arguments.positional;
  if (positional.empty() || positional.size() > 2 || (positional.size() == 2 && positional[1] != "-")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (haveList && haveSeed) return Fail("--frames and --shuffle exclude each other");
  // MD5 lines are text and may go to a terminal; raw pictures may not.
  if (!md5 && isatty(STDOUT_FILENO)) return Fail("standard output is a terminal; pipe the pictures into a program");
  const std::string input = positional[0];
  std::error_code ec;
  if (!fs::is_regular_file(input, ec)) return Fail("cannot read '" + input + "': not a file");

  MediaSourceOptions options;
  options.decoderThreads = int(threads);
  options.useIndexCache = useIndexCache;
  options.showProgress = false;  // standard output carries the frames
  ScriptEngine engine(options);
  std::string error;
  ClipPtr clip;
  std::string extension = fs::path(input).extension().string();
  // Lower-cased so that ".AVS" counts as a script too. The cast to unsigned char is needed because
  // tolower is undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (extension == ".avs") {
    clip = engine.EvaluateFile(input, &error);
  } else {
    // A recording: played through the media source, as FFVideoSource("INPUT") would.
    std::string quoted;
    // The path becomes a string literal inside a script, where a quote or a line break would end
    // it early, so names with either are refused.
    for (char c : fs::absolute(input, ec).string()) {
      if (c == '"' || c == '\n') return Fail("cannot name '" + input + "' in a script; rename it");
      quoted += c;
    }
    clip = engine.EvaluateText("FFVideoSource(\"" + quoted + "\")", input, &error);
  }
  if (!clip) return Fail(error);
  const ClipInfo info = clip->Info();
  if (info.frameCount <= 0) return Fail("'" + input + "' has no frames");
  if (info.width <= 0 || info.height <= 0 || info.rateNum <= 0 || info.rateDen <= 0)
    return Fail("'" + input + "' has no picture size or frame rate");

  std::vector<int> order;
  if (haveList) {
    // ParseFrames could not know the clip's length, so the upper bound is checked here, before the
    // header goes out: a bad number leaves no half-written stream.
    for (int n : list)
      if (n >= info.frameCount)
        return Fail("frame " + std::to_string(n) + " is past the end ('" + input + "' has " +
                    std::to_string(info.frameCount) + " frames)");
    order = std::move(list);
  } else {
    order.resize(size_t(info.frameCount));
    for (int n = 0; n < info.frameCount; ++n) order[size_t(n)] = n;
    // The generator is seeded with SEED alone, so a run can be repeated with the same order (given
    // the same standard library).
    if (haveSeed) std::shuffle(order.begin(), order.end(), std::mt19937_64(uint64_t(seed)));
  }

  const bool yuy2 = info.colorType == tzColorType::YUY2;
  const size_t pixels = size_t(info.width) * size_t(info.height);
  std::vector<uint8_t> frame(ClipFrameSize(info));
  // Rounds up as PlanesOf does, and must stay in step with it: 5x3 gives 3 * 2 = 6 bytes per
  // chroma plane, 15 + 12 = 27 in all.
  const size_t y4mChroma = size_t((info.width + 1) / 2) * size_t((info.height + 1) / 2);
  // With --md5 just the first `pixels` bytes are used and hashed, even where YUY2 reserves twice
  // that.
  std::vector<uint8_t> out(yuy2 ? 2 * pixels : (md5 ? pixels : pixels + 2 * y4mChroma));
  if (md5) {
    // The time base is the frame rate turned over, 1001/30000 for 30000/1001, so one tick is one
    // frame and the frame number can serve as dts and pts.
    std::printf("#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: %d/%d\n#media_type 0: video\n"
                "#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n#sar 0: 1/1\n"
                "#stream#, dts,        pts, duration,     size, hash\n",
                info.rateDen, info.rateNum, info.width, info.height);
  } else {
    const char* chroma = yuy2 ? "C422" : "C420jpeg";
    std::printf("YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 %s\n", info.width, info.height, info.rateNum, info.rateDen, chroma);
  }
  for (int n : order) {
    if (!clip->GetFrame(n, frame.data()))
      return Fail("cannot read frame " + std::to_string(n) + " of '" + input + "'");
    if (md5) {
      LumaOf(info, frame, out);
      uint8_t digest[16];
      av_md5_sum(digest, out.data(), int(pixels));
      char hex[33];
      // Each call writes two digits and a terminator that the next call overwrites; the last one
      // lands in hex[32], hence 33 bytes.
      for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
      // A failed write leaves the loop instead of returning, so that both output modes share the
      // error handling after it.
      if (std::printf("0, %10d, %10d,        1, %8zu, %s\n", n, n, pixels, hex) < 0) break;
    } else {
      PlanesOf(info, frame, out);
      if (!WriteAll("FRAME\n", 6) || !WriteAll(out.data(), out.size())) break;
    }
  }
  // Output is buffered, so a write error may first show at the flush; ferror also catches one that
  // ended the loop.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (errno == EPIPE) return 0;  // the reader has all it wanted
    return Fail(std::string("cannot write the frames: ") + std::strerror(errno));
  }
  return 0;
}
