// Cost of the per-frame analysis of the shot pass against the cost of decoding the frame.
//
// The program makes two short clips with the ffmpeg tool in a temporary folder (720x576
// MPEG-2 and 1920x1080 H.264, broadcast-like bit rates, a test picture with grain), decodes
// each single-threaded with libavcodec to measure the decoder's time per frame, and times the
// luma extraction, the detector's Process and the black-frame test on the decoded pictures
// (and on worst-case planes). At the end it prints, per size, the analysis time per frame and
// its share of the decoding time.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mediatypes/tzColorType.h"
#include "platform/AvHandles.h"
#include "shots/BlockHistogramKernels.h"
#include "shots/BlockHistograms.h"
#include "core/FrameUtils.h"
#include "core/LumaKernels.h"
#include "decision/Borders.h"
#include "mediatypes/tzColorType.h"

namespace {

namespace fs = std::filesystem;

// One clip: its packets in memory (demuxing is not timed) and its decoded luma planes.
struct Clip {
  std::string name;
  int width = 0, height = 0;
  const AVCodec* codec = nullptr;
  AVCodecParameters* parameters = nullptr;
  AvFormatPtr format;
  std::vector<AvPacketPtr> packets;
  std::vector<std::vector<uint8_t>> luma;  // every decoded picture, width*height
};

AvCodecPtr OpenDecoder(const Clip& clip) {
  AvCodecPtr codec(avcodec_alloc_context3(clip.codec));
  if (!codec || avcodec_parameters_to_context(codec.get(), clip.parameters) < 0) return nullptr;
  codec->thread_count = 1;
  codec->thread_type = 0;
  if (avcodec_open2(codec.get(), clip.codec, nullptr) < 0) return nullptr;
  return codec;
}

// Decodes every packet and drains the decoder; calls `sink` for each picture; returns the
// number of pictures.
template <typename Sink>
int DecodeAll(AVCodecContext* codec, const Clip& clip, AVFrame* frame, Sink&& sink) {
  int pictures = 0;
  auto receive = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      sink(frame);
      ++pictures;
      av_frame_unref(frame);
    }
  };
  for (const AvPacketPtr& packet : clip.packets) {
    avcodec_send_packet(codec, packet.get());
    receive();
  }
  avcodec_send_packet(codec, nullptr);
  receive();
  avcodec_flush_buffers(codec);
  return pictures;
}

bool LoadClip(Clip& clip, const fs::path& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
  clip.format.reset(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return false;
  const int stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &clip.codec, 0);
  if (stream < 0 || !clip.codec) return false;
  clip.parameters = raw->streams[stream]->codecpar;
  clip.width = clip.parameters->width;
  clip.height = clip.parameters->height;
  for (;;) {
    AvPacketPtr packet(av_packet_alloc());
    if (av_read_frame(raw, packet.get()) < 0) break;
    if (packet->stream_index == stream) clip.packets.push_back(std::move(packet));
  }
  AvCodecPtr codec = OpenDecoder(clip);
  AvFramePtr frame(av_frame_alloc());
  if (!codec || !frame) return false;
  DecodeAll(codec.get(), clip, frame.get(), [&](const AVFrame* f) {
    std::vector<uint8_t> plane(size_t(clip.width) * clip.height);
    for (int y = 0; y < clip.height; ++y)
      std::memcpy(plane.data() + size_t(y) * clip.width, f->data[0] + ptrdiff_t(y) * f->linesize[0], size_t(clip.width));
    clip.luma.push_back(std::move(plane));
  });
  return !clip.luma.empty();
}

// Time per iteration of each benchmark, in microseconds, by name: the fastest of its
// repetitions, which is the least disturbed by other work on the machine.
std::map<std::string, double>& Results() {
  static std::map<std::string, double> results;
  return results;
}

class Stopwatch {
 public:
  Stopwatch(benchmark::State& state, std::string key)
      : state(state), key(std::move(key)), start(std::chrono::steady_clock::now()) {}
  ~Stopwatch() {
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() == 0) return;
    const double perIteration = us / double(state.iterations());
    auto [entry, added] = Results().try_emplace(key, perIteration);
    if (!added && perIteration < entry->second) entry->second = perIteration;
    state.counters["us/frame"] = perIteration;
  }

 private:
  benchmark::State& state;
  std::string key;
  std::chrono::steady_clock::time_point start;
};

void Decode(benchmark::State& state, std::string key, const Clip* clip) {
  AvCodecPtr codec = OpenDecoder(*clip);
  AvFramePtr frame(av_frame_alloc());
  // One untimed pass first: the decoder's picture pools are allocated on its first frames.
  int pictures = DecodeAll(codec.get(), *clip, frame.get(), [](const AVFrame*) {});
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) pictures = DecodeAll(codec.get(), *clip, frame.get(), [](const AVFrame*) {});
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  // The time per picture rather than per pass over the clip.
  const double perPicture = us / double(state.iterations()) / pictures;
  auto [entry, added] = Results().try_emplace(key, perPicture);
  if (!added && perPicture < entry->second) entry->second = perPicture;
  state.counters["us/frame"] = perPicture;
  state.counters["frames"] = pictures;
}

// The planes the analysis sees: the decoded pictures, or worst-case planes of one kind.
enum class Content { Decoded, Noise, Black, DarkNoise };

// Four pictures spread over the clip: together they fit into the last-level cache, where a
// just decoded frame is when the pass reads it.
std::vector<std::vector<uint8_t>> Planes(const Clip& clip, Content content) {
  if (content == Content::Decoded) {
    std::vector<std::vector<uint8_t>> planes;
    for (size_t k = 0; k < 4; ++k) planes.push_back(clip.luma[k * clip.luma.size() / 4]);
    return planes;
  }
  std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(size_t(clip.width) * clip.height, 16));
  std::mt19937 rng(7);
  if (content == Content::Noise)
    for (auto& p : planes)
      for (auto& b : p) b = uint8_t(rng());
  if (content == Content::DarkNoise)  // a black frame with grain: luma 16 to 18
    for (auto& p : planes)
      for (auto& b : p) b = uint8_t(16 + rng() % 3);
  return planes;
}

void Process(benchmark::State& state, std::string key, const Clip* clip, Content content, BlockHistogramKernel kernel) {
  const auto planes = Planes(*clip, content);
  BlockHistograms detector(clip->width, clip->height);
  detector.Init();
  const BlockGrid grid{detector.xOffset, detector.yOffset, detector.blockColumns, detector.blockRows};
  size_t i = 0;
  {
    Stopwatch watch(state, key);
    for (auto _ : state) {
      const uint8_t* plane = planes[i++ % planes.size()].data();
      if (kernel)
        benchmark::DoNotOptimize(kernel(plane, clip->width, grid, detector.currentHistograms.get(),
                                        detector.previousHistograms.get()));
      else
        benchmark::DoNotOptimize(detector.Process(plane, clip->width));
    }
  }
}

void Black(benchmark::State& state, std::string key, const Clip* clip, Content content, bool (*test)(const uint8_t*, size_t)) {
  const auto planes = Planes(*clip, content);
  const size_t n = size_t(clip->width) * clip->height;
  size_t i = 0;
  {
    Stopwatch watch(state, key);
    for (auto _ : state) benchmark::DoNotOptimize(test(planes[i++ % planes.size()].data(), n));
  }
}

// The border measure that the side path of the pass takes of nearly every frame; `reference`
// applies the plain dark-line test to the lines the measure looks at first, for comparison.
void Borders(benchmark::State& state, std::string key, const Clip* clip, Content content, bool reference) {
  const auto planes = Planes(*clip, content);
  const int w = clip->width, h = clip->height;
  size_t i = 0;
  {
    Stopwatch watch(state, key);
    for (auto _ : state) {
      const uint8_t* plane = planes[i++ % planes.size()].data();
      if (reference) {
        bool dark = false;
        for (int d = 0; d < 6; ++d) {
          dark ^= IsDarkBorderLineReference(plane + ptrdiff_t(d) * w, 1, w);
          dark ^= IsDarkBorderLineReference(plane + ptrdiff_t(h - 1 - d) * w, 1, w);
          dark ^= IsDarkBorderLineReference(plane + d, w, h);
          dark ^= IsDarkBorderLineReference(plane + (w - 1 - d), w, h);
        }
        benchmark::DoNotOptimize(dark);
      } else {
        benchmark::DoNotOptimize(MeasureFrameBorders(plane, w, h));
      }
    }
  }
}

void Extract(benchmark::State& state, std::string key, const Clip* clip, int colorType, bool reference) {
  const int w = clip->width, h = clip->height;
  const size_t n = size_t(w) * h;
  // Frames of the colour type built from the decoded luma (neutral chroma).
  std::vector<std::vector<uint8_t>> frames;
  for (size_t k = 0; k < 4; ++k) {
    const size_t f = k * clip->luma.size() / 4;
    std::vector<uint8_t> frame(FrameBufferBytes(colorType, w, h), 128);
    if (colorType == tzColorType::YUY2)
      for (size_t p = 0; p < n; ++p) frame[2 * p] = clip->luma[f][p];
    else
      std::memcpy(frame.data(), clip->luma[f].data(), n);
    frames.push_back(std::move(frame));
  }
  std::vector<uint8_t> plane(n);
  size_t i = 0;
  {
    Stopwatch watch(state, key);
    for (auto _ : state) {
      const uint8_t* frame = frames[i++ % frames.size()].data();
      if (reference && colorType == tzColorType::YUY2)
        DeinterleaveLumaScalar(frame, plane.data(), n, 0);
      else
        ExtractLumaOfType(colorType, plane.data(), frame, w, h);
      benchmark::DoNotOptimize(plane.data());
      benchmark::ClobberMemory();
    }
  }
}

// Registers fn under `name`, handing it the name as the key of its result. Five short
// repetitions each: the summary takes the fastest.
template <typename Fn, typename... Args>
benchmark::internal::Benchmark* Register(const std::string& name, Fn fn, Args... args) {
  return benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) { fn(state, name, args...); })
      ->Repetitions(5)
      ->MinTime(0.1);
}

bool RunTool(const std::string& command) {
  std::printf("%s\n", command.c_str());
  std::fflush(stdout);
  return std::system(command.c_str()) == 0;
}

// Test picture with moving grain, so that blocks are not flat; broadcast-like bit rates.
bool MakeClips(const fs::path& dir) {
  const std::string quiet = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i ";
  return RunTool(quiet + "'testsrc2=size=720x576:rate=25,noise=alls=10:allf=t' -t 4 -pix_fmt yuv420p -c:v mpeg2video "
                         "-b:v 5M -maxrate 9M -bufsize 1835k -g 12 -bf 2 '" + (dir / "sd.ts").string() + "'") &&
         RunTool(quiet + "'testsrc2=size=1920x1080:rate=25,noise=alls=10:allf=t' -t 3 -pix_fmt yuv420p -c:v libx264 "
                         "-preset fast -b:v 10M -maxrate 14M -bufsize 10M -g 50 '" + (dir / "hd.ts").string() + "'");
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

void PrintSummary(const std::vector<Clip>& clips) {
  auto& r = Results();
  std::printf("\nPer-frame analysis against single-threaded decoding (us per frame; kernels: %s, %s)\n",
              LumaKernelTier(), BlockHistogramTier());
  std::printf("%-10s %9s %9s %9s %9s %9s %9s %9s %8s %8s\n", "size", "luma YUY2", "luma YV12", "Process",
              "IsBlack", "sum YUY2", "sum YV12", "decode", "YUY2 %", "YV12 %");
  for (const Clip& clip : clips) {
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    const double yuy2 = r["ExtractLuma/YUY2/" + size], yv12 = r["ExtractLuma/YV12/" + size];
    const double process = r["Process/decoded/" + size], black = r["IsBlackFrame/decoded/" + size];
    const double decode = r["Decode/" + clip.name];
    // A YV12 frame starts with its luma plane, which the pass analyses in place.
    const double sumYuy2 = yuy2 + process + black, sumYv12 = process + black;
    std::printf("%-10s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %7.2f%% %7.2f%%\n", size.c_str(), yuy2, yv12, process,
                black, sumYuy2, sumYv12, decode, 100.0 * sumYuy2 / decode, 100.0 * sumYv12 / decode);
  }
  std::printf("sum YUY2 = luma YUY2 + Process + IsBlack; sum YV12 = Process + IsBlack (the pass reads the luma\n"
              "plane of a YV12 frame in place). Decoded pictures of the clip; times are the fastest of 5 runs.\n");
  std::printf("Worst cases (us per frame):\n");
  for (const Clip& clip : clips) {
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    std::printf("  %-10s Process on noise %.1f, on black %.1f; IsBlackFrame on black %.1f, on black with grain %.1f\n",
                size.c_str(), r["Process/noise/" + size], r["Process/black/" + size], r["IsBlackFrame/black/" + size],
                r["IsBlackFrame/dark-noise/" + size]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TempDir dir;
  if (dir.path.empty() || !MakeClips(dir.path)) {
    std::fprintf(stderr, "cannot make the test clips with the ffmpeg tool\n");
    return 1;
  }
  std::vector<Clip> clips(2);
  clips[0].name = "mpeg2-720x576";
  clips[1].name = "h264-1920x1080";
  if (!LoadClip(clips[0], dir.path / "sd.ts") || !LoadClip(clips[1], dir.path / "hd.ts")) {
    std::fprintf(stderr, "cannot decode the test clips\n");
    return 1;
  }
  for (const Clip& clip : clips) {
    const Clip* c = &clip;
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    Register("Decode/" + clip.name, Decode, c)->Unit(benchmark::kMillisecond);
    Register("ExtractLuma/YUY2/" + size, Extract, c, tzColorType::YUY2, false);
    Register("ExtractLuma/YUY2-scalar/" + size, Extract, c, tzColorType::YUY2, true);
    Register("ExtractLuma/YV12/" + size, Extract, c, tzColorType::YV12, false);
    Register("Process/decoded/" + size, Process, c, Content::Decoded, nullptr);
    Register("Process/decoded-scalar/" + size, Process, c, Content::Decoded,
                                 BlockHistogramsScalar);
    Register("Process/decoded-reference/" + size, Process, c, Content::Decoded,
                                 BlockHistogramsReference);
    Register("Process/noise/" + size, Process, c, Content::Noise, nullptr);
    Register("Process/black/" + size, Process, c, Content::Black, nullptr);
    Register("IsBlackFrame/decoded/" + size, Black, c, Content::Decoded, IsBlackPlane);
    Register("IsBlackFrame/black/" + size, Black, c, Content::Black, IsBlackPlane);
    Register("IsBlackFrame/dark-noise/" + size, Black, c, Content::DarkNoise, IsBlackPlane);
    Register("IsBlackFrame/black-scalar/" + size, Black, c, Content::Black,
                                 IsBlackPlaneScalar);
    Register("Borders/decoded/" + size, Borders, c, Content::Decoded, false);
    Register("Borders/black/" + size, Borders, c, Content::Black, false);
    Register("Borders/decoded-plain-lines/" + size, Borders, c, Content::Decoded, true);
  }
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary(clips);
  benchmark::Shutdown();
  return 0;
}
