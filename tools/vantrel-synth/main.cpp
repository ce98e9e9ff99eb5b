// vantrel-synth: writes a synthetic broadcast recording with commercial breaks and the exact
// list of its breaks, for testing and training the detector. Run with --help for the options.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <list>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "platform/AtomicFile.h"
#include "tools/common/MessageText.h"
#include "tools/common/OutputFile.h"
#include "tools/vantrel-synth/AudioSynth.h"
#include "tools/vantrel-synth/ChannelLogo.h"
#include "tools/vantrel-synth/FrameRenderer.h"
#include "tools/vantrel-synth/Overlays.h"
#include "tools/vantrel-synth/SynthOptions.h"
#include "tools/vantrel-synth/Textures.h"
#include "tools/vantrel-synth/Timeline.h"
#include "tools/vantrel-synth/TsWriter.h"

namespace {

// Status 1 stands for failures around the output files and the encoding, 2 for options that cannot
// be parsed or met, such as breaks that do not fit.
constexpr int kExitWriteFailed = 1;
constexpr int kExitBadOptions = 2;

// Returns the status it was given, so that main can report and exit in one statement.
int Complain(const std::string& message, int status) {
  std::fprintf(stderr, "vantrel-synth: %s\n", message.c_str());
  return status;
}

// Draws batches of frames on worker threads while the previous batch is encoded.
class BatchRenderer {
 public:
  // Keeps only a reference, so the renderer must outlive this object.
  BatchRenderer(const FrameRenderer& renderer, int threads) : renderer(renderer), threads(threads) {}

  // Draws count frames, starting with frame number first, into the first count buffers. Threads
  // take the next free index from a shared atomic counter, so each frame is drawn once and a slow
  // one does not hold up the others. The buffers must already be writable.
  void Render(const std::vector<FramePtr>& frames, int first, int count) const {
    std::atomic<int> next{0};
    auto work = [&] {
      for (int i = next++; i < count; i = next++) {
        AVFrame* f = frames[i].get();
        renderer.Render(first + i, PlaneSet{f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1]});
      }
    };
    // The jthreads join when this vector is destroyed, which happens before the counter and the
    // lambda they use go away. Render thus returns only when the whole batch is drawn.
    std::vector<std::jthread> workers;
    // Starts at 1 because the calling thread does a share of the work itself.
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
  }

 private:
  const FrameRenderer& renderer;
  int threads;
};

const char* KindName(ShotKind kind) {
  switch (kind) {
    case ShotKind::Programme: return "programme";
    case ShotKind::Neighbour: return "neighbour";
    case ShotKind::Spot: return "spot";
    case ShotKind::BreakBlack: return "break-black";
    case ShotKind::DipBlack: return "dip-black";
  }
  // Reached only by a value outside the enum. Without a default label the compiler can warn about
  // a kind that has no name here.
  return "?";
}

// A text file beside the recording: written whole under a new name, and committed with the
// others once every file is complete.
struct PendingText {
  std::string path;
  AtomicFile file;
};

bool AddText(std::list<PendingText>& texts, const std::string& path, const std::string& text, std::string* error) {
  // The entry joins the list before anything can fail. A std::list never moves its elements, so
  // the reference stays good.
  PendingText& pending = texts.emplace_back();
  pending.path = path;
  // A non-zero result is an error number for strerror. The file is left uncommitted here; main
  // commits it later.
  if (const int failure = pending.file.Create(path)) {
    *error = "cannot create " + Quoted(path) + ": " + std::strerror(failure);
    return false;
  }
  if (const int failure = pending.file.Write(text)) {
    *error = "cannot write " + Quoted(path) + ": " + std::strerror(failure);
    return false;
  }
  return true;
}

// One line per break with both ends inclusive: "1500 - 4499" is a break of 3000 frames, two
// minutes at 25 fps. A timeline without breaks gives an empty text.
std::string TruthText(const Timeline& timeline) {
  std::string text;
  char line[64];
  for (const auto& [first, last] : timeline.breaks) {
    std::snprintf(line, sizeof line, "%d - %d\n", first, last);
    text += line;
  }
  return text;
}

std::string ShotsText(const Timeline& timeline, bool channelLogo) {
  std::string text;
  char line[96];
  for (const Shot& shot : timeline.shots) {
    // The last frame is inclusive, hence the - 1: a shot starting at 100 with length 25 is listed
    // as 100 - 124. A shot's logo flag counts only if the channel has a logo at all.
    std::snprintf(line, sizeof line, "%d - %d %s%s\n", shot.first, shot.first + shot.length - 1, KindName(shot.kind),
                  channelLogo && shot.logo ? " logo" : "");
    text += line;
  }
  return text;
}

// The drawn logo's opacity over the whole frame as a binary PGM (all 0 without a logo).
std::string LogoMaskPicture(const SynthOptions& options, int width, int height, double pixelAspect) {
  // A maximum value of 255 means one byte per pixel, so the raw rows can follow the header
  // directly.
  std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::string picture(static_cast<size_t>(width) * height, '\0');
  if (options.logo) {
    // Built from the same options, size and pixel aspect as the logo in WriteRecording, so that
    // the mask matches what was drawn.
    const ChannelLogo logo = BuildChannelLogo(options, width, height, pixelAspect);
    // Copies the logo's box to its place in the picture. With width 1920 and the box at x 1600, y
    // 80, its first pixel goes to 80 * 1920 + 1600 = 155200. Nothing is clipped, so the box must
    // lie inside the picture.
    for (int y = 0; y < logo.height; ++y)
      for (int x = 0; x < logo.width; ++x)
        picture[static_cast<size_t>(logo.y + y) * width + logo.x + x] =
            static_cast<char>(logo.alpha[static_cast<size_t>(y) * logo.width + x]);
  }
  return header + picture;
}

// Draws, voices and encodes every frame into the opened writer.
bool WriteRecording(const SynthOptions& options, const Timeline& timeline, const TextureSet& textures,
                    TsWriter& writer, std::string* error) {
  // Stays null without a logo, and the renderer is then given that null pointer.
  std::unique_ptr<ChannelLogo> logo;
  if (options.logo)
    logo = std::make_unique<ChannelLogo>(
        BuildChannelLogo(options, timeline.width, timeline.height, writer.PixelAspect()));
  Overlays overlays(options, timeline.width, timeline.height);
  FrameRenderer renderer(timeline, textures, logo.get(), &overlays);
  AudioSynth audio(timeline, options.seed);

  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one thread.
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
  // The cap of 16 threads also bounds memory: two slots of 32 HD frames at about 3.1 MB each come
  // to some 200 MB.
  const int batch = std::max(8, 2 * threads);
  // The two slots take turns: one is drawn into while the other is encoded.
  std::vector<FramePtr> slots[2];
  for (auto& slot : slots)
    for (int i = 0; i < batch; ++i) {
      slot.push_back(writer.NewVideoFrame(error));
      if (!slot.back()) return false;
    }
  BatchRenderer batches(renderer, threads);
  // Returns an empty future both past the last frame and when a buffer cannot be made writable.
  // The main loop looks at it only while frames remain, so there an empty future means failed
  // allocation.
  auto startBatch = [&](int slot, int first) -> std::future<void> {
    int count = std::min(batch, timeline.frames - first);
    if (count <= 0) return {};
    // The encoder may still hold frames of this slot from two batches ago.
    for (int i = 0; i < count; ++i)
      if (av_frame_make_writable(slots[slot][i].get()) < 0) return {};
    // slot, first and count are copied because they are gone once the lambda returns. The slots
    // and the batch renderer are used by reference, so they must outlive the task.
    return std::async(std::launch::async, [&, slot, first, count] { batches.Render(slots[slot], first, count); });
  };

  bool progress = isatty(STDERR_FILENO);
  int lastPercent = -1;
  std::vector<float> sound(2 * kSamplesPerFrame);
  std::future<void> pending = startBatch(0, 0);
  // With a batch of 8 and 20 frames, the rounds cover 0 to 7, 8 to 15 and 16 to 19, in slots 0, 1
  // and 0.
  for (int first = 0, slot = 0; first < timeline.frames; first += batch, slot ^= 1) {
    if (!pending.valid()) {
      *error = "cannot allocate video frames";
      return false;
    }
    // Waits until this slot is fully drawn and rethrows any exception from the drawing task.
    pending.get();
    // The other slot was encoded in the previous round, so it can be drawn into while this one is
    // encoded.
    pending = startBatch(slot ^ 1, first + batch);
    int count = std::min(batch, timeline.frames - first);
    for (int i = 0; i < count; ++i) {
      int frame = first + i;
      // Sound is made frame by frame, in order and on this thread, and written right after its
      // picture, so that the two streams advance together.
      audio.RenderFrame(frame, sound.data());
      if (!writer.WriteVideo(slots[slot][i].get(), frame, error) ||
          !writer.WriteAudio(sound.data(), kSamplesPerFrame, error)) {
        // The task still draws into local buffers, so it has to end before they are destroyed.
        if (pending.valid()) pending.wait();
        return false;
      }
    }
    // The long long factor keeps 100 * frames from overflowing int, which would happen above
    // 21474836 frames.
    int percent = static_cast<int>(100LL * (first + count) / timeline.frames);
    if (progress && percent != lastPercent) {
      std::fprintf(stderr, "\rvantrel-synth: %3d%% (%d of %d frames)", percent, first + count, timeline.frames);
      lastPercent = percent;
    }
    if (first + batch >= timeline.frames) break;
  }
  if (pending.valid()) pending.wait();
  if (progress) std::fprintf(stderr, "\n");
  return writer.Finish(error);
}

}  // namespace

int main(int argc, char** argv) {
  SynthOptions options;
  std::string error;
  switch (ParseSynthOptions(argc, argv, &options, &error)) {
    case ParseOutcome::Help:
      std::fputs(SynthUsage().c_str(), stdout);
      return 0;
    case ParseOutcome::Error:
      std::fprintf(stderr, "vantrel-synth: %s\nTry 'vantrel-synth --help'.\n", error.c_str());
      return kExitBadOptions;
    case ParseOutcome::Run: break;
  }
  // The encoders' statistics are of no use here; their errors still show.
  av_log_set_level(AV_LOG_ERROR);

  // Open the output first, so that an unwritable path fails before any work is done. Every
  // file is written under a new name and appears under its own only when all are complete;
  // a run that fails while drawing or writing leaves none behind.
  OutputFile recording;
  TsWriter writer;
  // A dry run creates no file; it only plans the recording and prints the plan.
  if (!options.dryRun) {
    if (const int failure = recording.Open(options.out))
      return Complain("cannot create " + Quoted(options.out) + ": " + std::strerror(failure), kExitWriteFailed);
    // Writes to the temporary path but names the requested one in its messages.
    if (!writer.Open(recording.WritePath(), options.out, options.format, &error))
      return Complain(error, kExitWriteFailed);
  }

  // Pictures and plan come before the procedural textures, so that their errors come fast.
  TextureSet photos;
  if (!options.photos.empty() && !AddPhotoTextures(options.photos, &photos, &error))
    return Complain(error, kExitBadOptions);
  // These sizes must equal those OpenVideo sets, since the frames are allocated at the encoder's
  // size. In a dry run no encoder is open to ask.
  const bool sd = options.format == VideoFormat::Sd;
  Timeline timeline;
  std::string note;
  // The plan picks tiles by number before the procedural ones exist. BuildTextures and
  // AppendTextures together must therefore supply at least as many as are counted here.
  if (!BuildTimeline(options, sd ? 720 : 1920, sd ? 576 : 1080,
                     kProceduralLumaTiles + static_cast<int>(photos.luma.size()), kProceduralChromaTiles, &timeline,
                     &error, &note))
    return Complain(error, kExitBadOptions);
  if (!note.empty()) {
    // Drops the two-character separator that ends the note.
    note.resize(note.size() - 2);
    std::fprintf(stderr, "vantrel-synth: note: %s\n", note.c_str());
  }

  if (!options.dryRun) {
    TextureSet textures = BuildTextures(options.seed);
    AppendTextures(std::move(photos), &textures);
    std::list<PendingText> texts;
    // The chain stops at the first failure. The recording is committed only after every text has
    // been written in full, and the texts follow it, so no list appears without its recording.
    bool ok = WriteRecording(options, timeline, textures, writer, &error) &&
              AddText(texts, options.truth, TruthText(timeline), &error) &&
              (options.shots.empty() || AddText(texts, options.shots, ShotsText(timeline, options.logo), &error)) &&
              (options.logoMask.empty() ||
               AddText(texts, options.logoMask,
                       LogoMaskPicture(options, timeline.width, timeline.height, writer.PixelAspect()), &error)) &&
              recording.Commit(&error);
    for (auto text = texts.begin(); ok && text != texts.end(); ++text) {
      if (const int failure = text->file.Commit()) {
        error = "cannot write " + Quoted(text->path) + ": " + std::strerror(failure);
        ok = false;
      }
    }
    if (!ok) return Complain(error, kExitWriteFailed);
    // The encoder contexts live as long as the writer, so they can still be described after
    // Finish.
    std::printf("recording: %s (%s, 25 fps)\n", options.out.c_str(), writer.Description().c_str());
    std::printf("truth: %s\n", options.truth.c_str());
  }
  if (options.randomProfile) std::printf("knobs: %s\n", DescribeKnobs(options).c_str());
  for (const auto& [first, last] : timeline.breaks) std::printf("break: %d - %d\n", first, last);
  // Only a dry run lists spots and silences, which are not written to the truth file.
  if (options.dryRun) {
    for (const SpotSpan& spot : timeline.spots)
      std::printf("%s: %d - %d\n", spot.promo ? "promo" : "spot", spot.first, spot.last);
    for (const auto& [first, last] : timeline.silences) std::printf("silence: %d - %d\n", first, last);
  }
  std::printf("frames: %d\n", timeline.frames);
  return 0;
}
