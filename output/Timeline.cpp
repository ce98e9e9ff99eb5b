/*
 * Turns a finished analysis into a PNG picture of stacked lanes. TimelineOf copies what is drawn
 * out of the analyzer, RenderTimeline works from that copy alone, EncodePng turns the pixels into
 * file bytes, and WriteTimeline chains the three and hands the bytes on for writing. Every lane
 * and the axis ticks take their columns from the same Axis, which keeps them aligned. Later fills
 * cover earlier ones, so the lane backgrounds have to be drawn before the data.
 */
#include "output/Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"
#include "platform/MediaAv.h"
#include "platform/Subtitle.h"
#include "core/ProgressBar.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

constexpr int kWidth = 1600;
constexpr int kLabelWidth = 130;  // left column with the lane names
constexpr int kRightMargin = 24;
constexpr int kTitleHeight = 44;
constexpr int kLaneHeight = 40;
constexpr int kLaneGap = 10;
constexpr int kAxisHeight = 44;
// RenderTimeline needs one name per lane: a count raised without a new name leaves a null pointer
// that would be turned into a std::string.
constexpr int kLanes = 5;
constexpr int kTextSize = 15;

constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kLaneBackground{238, 240, 243};
constexpr Rgb kText{33, 33, 33};
constexpr Rgb kMutedText{120, 120, 120};
constexpr Rgb kShotDark{84, 110, 140};
constexpr Rgb kShotLight{160, 182, 208};
constexpr Rgb kLogo{21, 101, 192};
constexpr Rgb kBlack{20, 20, 20};
constexpr Rgb kCommercial{211, 47, 47};
constexpr Rgb kProgramme{67, 160, 71};
constexpr Rgb kBreak{183, 28, 28};
constexpr Rgb kTick{150, 150, 150};

// An RGB picture that clips what is drawn to its own edges. Pixel (x, y) starts at byte (y * width
// + x) * 3.
class Canvas {
 public:
  // The vector starts zeroed, which is black, hence the fill with the background.
  Canvas(int w, int h) : image{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)} { Fill(0, 0, w, h, kBackground); }

  // x1 and y1 are exclusive, so rectangles that share an edge do not overlap, and one with x1 <=
  // x0 or y1 <= y0 draws nothing.
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    x0 = std::clamp(x0, 0, image.width), x1 = std::clamp(x1, 0, image.width);
    y0 = std::clamp(y0, 0, image.height), y1 = std::clamp(y1, 0, image.height);
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = &image.rgb[(size_t(y) * size_t(image.width) + size_t(x0)) * 3];
      for (int x = x0; x < x1; ++x, p += 3) p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }

  // Draws `text` with its box's top left at (x, y); returns the width drawn.
  int Text(int x, int y, const std::string& text, Rgb c, int size = kTextSize) {
    TextCoverage glyphs;
    std::string error;
    // A label that cannot be rendered is skipped and its error dropped; the rest of the picture is
    // still drawn.
    if (!RenderTextCoverage(text, size, image.width, &glyphs, &error)) return 0;
    for (int row = 0; row < glyphs.height; ++row) {
      const int yy = y + row;
      if (yy < 0 || yy >= image.height) continue;
      for (int col = 0; col < glyphs.width; ++col) {
        const int xx = x + col;
        if (xx < 0 || xx >= image.width) continue;
        const int a = glyphs.alpha[size_t(row) * size_t(glyphs.width) + size_t(col)];
        uint8_t* p = &image.rgb[(size_t(yy) * size_t(image.width) + size_t(xx)) * 3];
        // Mixes by coverage `a`: 0 keeps the pixel, 255 replaces it. Adding 127 rounds to the
        // nearest value: text 33 on white at a = 128 gives 36609 / 255 = 143.6, stored as 144,
        // where plain division would give 143.
        p[0] = uint8_t((p[0] * (255 - a) + c.r * a + 127) / 255);
        p[1] = uint8_t((p[1] * (255 - a) + c.g * a + 127) / 255);
        p[2] = uint8_t((p[2] * (255 - a) + c.b * a + 127) / 255);
      }
    }
    return glyphs.width;
  }

  RgbImage image;
};

// The plot's columns: frame f lies at X(f), and frame f covers X(f) .. X(f + 1).
struct Axis {
  int left, right;
  int64_t frames;
  int X(int64_t frame) const {
    // Multiplies in 64 bits before dividing: with 1446 columns the product passes the 32-bit range
    // at about 1.5 million frames. Of 90000 frames, frame 45000 lies at 130 + 45000 * 1446 / 90000
    // = 853.
    return left + int((std::clamp<int64_t>(frame, 0, frames) * (right - left)) / std::max<int64_t>(frames, 1));
  }
  // A span at least one column wide, so a short shot or break stays visible.
  std::pair<int, int> Span(int64_t first, int64_t end) const {
    // `end` is exclusive. With 90000 frames a column holds about 62 of them, so frame 0 alone has
    // X(0) = X(1) = 130 and is widened to 130..131.
    const int x0 = X(first);
    return {x0, std::max(X(end), x0 + 1)};
  }
};

void DrawAxis(Canvas& canvas, const Axis& axis, const TimelineInput& input, int top) {
  const double fps = input.framesPerSecond;
  // In seconds when the rate is known, otherwise in frames; `steps` and `t` use the same unit.
  const double length = fps > 0 ? double(input.frameCount) / fps : double(input.frameCount);
  // The finest step that keeps at most about a dozen ticks.
  static const double kSecondSteps[] = {10, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400};
  static const double kFrameSteps[] = {100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000};
  const double* steps = fps > 0 ? kSecondSteps : kFrameSteps;
  // Kept when even the coarsest step needs more than 12 intervals, beyond 48 hours or 3 million
  // frames; the axis then simply gets more ticks.
  double step = steps[10];
  // Both tables must hold 11 steps in ascending order. One hour is 3600 / 120 = 30 intervals at
  // two minutes, too many, but 3600 / 300 = 12 at five minutes, which gives 13 ticks with both
  // ends.
  for (int i = 0; i < 11; ++i) {
    if (length / steps[i] <= 12) {
      step = steps[i];
      break;
    }
  }
  canvas.Fill(axis.left, top, axis.right, top + 1, kTick);
  // The small tolerance keeps the last tick when the division behind `length` lands just below a
  // whole step.
  for (double t = 0; t <= length + 1e-9; t += step) {
    const int x = axis.X(int64_t(std::llround(fps > 0 ? t * fps : t)));
    canvas.Fill(x, top, x + 1, top + 8, kTick);
    const std::string label = fps > 0 ? FormatDuration(t) : std::to_string(int64_t(t));
    // A label right of its tick, or left of it at the right end of the axis.
    const int labelWidth = int(label.size()) * 8;
    // The width is an estimate of 8 pixels per character, as Text reports the real one only after
    // drawing. Seven characters at x = 1576 would reach 1635, past the picture's 1600, so they
    // start at 1576 - 3 - 56 = 1517.
    canvas.Text(x + 3 + labelWidth <= kWidth ? x + 3 : x - 3 - labelWidth, top + 8, label, kMutedText, 13);
  }
  canvas.Text(8, top + 8, fps > 0 ? "time" : "frame", kMutedText, 13);
}

}  // namespace

TimelineInput TimelineOf(RecordingAnalyzer& analyzer, const std::string& title) {
  TimelineInput input;
  input.title = title;
  input.frameCount = std::max(0, analyzer.frameCount);
  // Without a usable clock the rate stays 0, which switches every label from times to frame
  // numbers.
  if (analyzer.clock.rate > 0 && analyzer.clock.scale > 0) input.framesPerSecond = double(analyzer.clock.rate) / analyzer.clock.scale;
  input.logoMeasured = analyzer.settings.analyzelogo;
  for (const ShotRecord& shot : analyzer.shots) {
    input.shots.push_back({shot.position, shot.length, shot.isCommercial, shot.edgeLogoMatch});
  }
  // The shot pass always lists frame 1 first, whether or not it is black.
  if (!analyzer.blackFrames.empty()) input.blackFrames.assign(analyzer.blackFrames.begin() + 1, analyzer.blackFrames.end());
  input.breaks = analyzer.commercialIntervals;
  return input;
}

RgbImage RenderTimeline(const TimelineInput& input) {
  const int height = kTitleHeight + kLanes * (kLaneHeight + kLaneGap) + kAxisHeight;
  Canvas canvas(kWidth, height);
  // At least one frame, so that an empty recording still has an axis to draw on.
  const Axis axis{kLabelWidth, kWidth - kRightMargin, std::max<int64_t>(input.frameCount, 1)};
  const double fps = input.framesPerSecond;

  int64_t breakFrames = 0;
  // Both ends count: 100 to 349 is 250 frames, 10 seconds at 25 frames per second.
  for (const auto& [first, last] : input.breaks) breakFrames += int64_t(last) - first + 1;
  std::string title = input.title + "   " +
                      (fps > 0 ? FormatDuration(input.frameCount / fps) : std::to_string(input.frameCount) + " frames") + ", " +
                      std::to_string(input.breaks.size()) + (input.breaks.size() == 1 ? " break" : " breaks");
  if (!input.breaks.empty()) title += " (" + (fps > 0 ? FormatDuration(double(breakFrames) / fps) : std::to_string(breakFrames) + " frames") + " in all)";
  canvas.Text(8, 12, title, kText, 18);

  const char* names[kLanes] = {"shots", "logo match", "black frames", "classified", "breaks"};
  // Lanes start at 44, 94, 144, 194 and 244; laneTop(kLanes) = 294 is where the axis begins.
  auto laneTop = [](int lane) { return kTitleHeight + lane * (kLaneHeight + kLaneGap); };
  for (int lane = 0; lane < kLanes; ++lane) {
    const int top = laneTop(lane);
    canvas.Fill(axis.left, top, axis.right, top + kLaneHeight, kLaneBackground);
    canvas.Text(8, top + (kLaneHeight - kTextSize) / 2 - 2, names[lane], kText);
  }

  for (size_t i = 0; i < input.shots.size(); ++i) {
    const TimelineShot& shot = input.shots[i];
    // A shot ends where the next one starts, so neighbours meet without a gap. A length below 1 is
    // drawn as one frame.
    const auto [x0, x1] = axis.Span(shot.position, int64_t(shot.position) + std::max(shot.length, 1));
    canvas.Fill(x0, laneTop(0), x1, laneTop(0) + kLaneHeight, i % 2 ? kShotLight : kShotDark);
    if (input.logoMeasured) {
      // Clamping alone would let NaN through to lround, which has no defined result for it; any
      // value that is not finite gets no bar.
      const double value = std::isfinite(shot.logoMatch) ? std::clamp(shot.logoMatch, 0.0, 1.0) : 0.0;
      // The bar grows from the lane's lower edge: a match of 0.83 is 33 of the 40 pixels.
      const int bar = int(std::lround(value * kLaneHeight));
      canvas.Fill(x0, laneTop(1) + kLaneHeight - bar, x1, laneTop(1) + kLaneHeight, kLogo);
    }
    canvas.Fill(x0, laneTop(3), x1, laneTop(3) + kLaneHeight, shot.commercial ? kCommercial : kProgramme);
  }
  if (!input.logoMeasured) canvas.Text(axis.left + 8, laneTop(1) + 10, "not measured (analyzelogo=0)", kMutedText);
  for (int32_t frame : input.blackFrames) {
    const auto [x0, x1] = axis.Span(frame, int64_t(frame) + 1);
    canvas.Fill(x0, laneTop(2), x1, laneTop(2) + kLaneHeight, kBlack);
  }
  for (const auto& [first, last] : input.breaks) {
    // `last` belongs to the break, while Span wants the frame after it.
    const auto [x0, x1] = axis.Span(first, int64_t(last) + 1);
    canvas.Fill(x0, laneTop(4), x1, laneTop(4) + kLaneHeight, kBreak);
    // Where it fits, the break's start time inside it.
    if (x1 - x0 > 60) {
      canvas.Text(x0 + 4, laneTop(4) + (kLaneHeight - 13) / 2 - 2,
                  fps > 0 ? FormatDuration(first / fps) : std::to_string(first), {255, 255, 255}, 13);
    }
  }
  DrawAxis(canvas, axis, input, laneTop(kLanes));
  // A member of a local object is not moved on its own; without std::move the 1.6 MB of pixels
  // would be copied.
  return std::move(canvas.image);
}

// Sends the image through the encoder as a single video frame. `*png` is set only on success and
// `*error` only on failure.
bool EncodePng(const RgbImage& image, std::string* png, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) return *error = "FFmpeg has no PNG encoder", false;
  AvCodecPtr context(avcodec_alloc_context3(codec));
  AvFramePtr frame(av_frame_alloc());
  AvPacketPtr packet(av_packet_alloc());
  if (!context || !frame || !packet) return *error = "out of memory", false;
  context->width = image.width;
  context->height = image.height;
  context->pix_fmt = AV_PIX_FMT_RGB24;
  // A still has no timing, but avcodec_open2 refuses a video encoder without a time base.
  context->time_base = {1, 1};
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return *error = "cannot start the PNG encoder", false;
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = image.width;
  frame->height = image.height;
  // Needs the format and size set above, from which it works out the buffer.
  if (av_frame_get_buffer(frame.get(), 0) < 0) return *error = "out of memory", false;
  const size_t rowBytes = size_t(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    // Copied row by row, because FFmpeg may pad its rows for alignment and linesize[0] can exceed
    // rowBytes.
    std::copy_n(&image.rgb[size_t(y) * rowBytes], rowBytes, frame->data[0] + ptrdiff_t(y) * frame->linesize[0]);
  }
  // The null frame ends the input, so that an encoder holding frames back releases its packet
  // before it is asked for.
  if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_send_frame(context.get(), nullptr) < 0 ||
      avcodec_receive_packet(context.get(), packet.get()) < 0) {
    return *error = "the PNG encoder failed", false;
  }
  png->assign(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
  return true;
}

bool WriteTimeline(RecordingAnalyzer& analyzer, const std::string& path, const std::string& title) {
  std::string png, error;
  // When encoding fails, this returns before the file at `path` is touched.
  if (!EncodePng(RenderTimeline(TimelineOf(analyzer, title)), &png, &error)) {
    std::fprintf(stderr, "vantrel: cannot write the timeline %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return WriteFileAtomically(path, png);
}
