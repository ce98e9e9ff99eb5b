#include "app/AudioStage.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"
#include "platform/AudioLevels.h"
#include "platform/MediaIndex.h"
#include "platform/Script.h"

struct AudioStage::Work {
  std::thread thread;
  AudioLevels levels;
  AudioOutcome outcome = AudioOutcome::NoAudio;
  std::string notice;  // empty: nothing to say
  // Set when the decision waits: the frame stages' cores are free then (see Finish).
  std::atomic<int> hurry{0};

  // Whether the audio can be measured is known (notice holds what to say).
  std::mutex mutex;
  std::condition_variable changed;
  bool known = false;

  // Sets the flag under the lock, so that a waiter cannot miss the wake-up between testing it and
  // going to sleep. Calling it again changes nothing.
  void Know() {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      known = true;
    }
    changed.notify_all();
  }
};

namespace {

// Evaluates the script again, as the frame workers do, and measures the file behind it.
void Measure(const std::string& script, int frameCount, AudioStage::Work* work);

}  // namespace

AudioStage::AudioStage(RecordingAnalyzer& a) : analyzer(a) {
  if (!a.settings.analyzeaudio || a.scriptPath.empty() || &a.Source() != &a.video) return;
  work = std::make_unique<Work>();
  try {
    work->thread = std::thread(Measure, a.scriptPath, a.Source().GetFrameCount(), work.get());
  } catch (const std::system_error&) {
    // The failed start leaves thread not joinable, so the later joins skip it, and known is
    // already true when Announce looks.
    Measure(a.scriptPath, a.Source().GetFrameCount(), work.get());  // no thread to spare: measured here
  }
}

AudioStage::~AudioStage() {
  if (work && work->thread.joinable()) work->thread.join();
}

void AudioStage::Announce() {
  if (!work || announced) return;
  announced = true;
  std::unique_lock<std::mutex> hold(work->mutex);
  work->changed.wait(hold, [&] { return work->known; });
  if (!work->notice.empty()) {
    std::printf("%s\n", work->notice.c_str());
    std::fflush(stdout);
  }
}

void AudioStage::Finish() {
  if (!work) return;
  Announce();
  // What is left of the audio is read side by side on the cores the frame stages have freed.
  work->hurry = int(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  if (work->thread.joinable()) work->thread.join();
  if (work->outcome == AudioOutcome::Measured) {
    analyzer.frameLoudness = std::move(work->levels.loudness);
    analyzer.frameSilent = std::move(work->levels.silent);
  }
  if (analyzer.settings.debugoutput && !analyzer.frameSilent.empty()) {
    std::vector<int32_t> silentFrames;
    for (size_t n = 0; n < analyzer.frameSilent.size(); ++n)
      if (analyzer.frameSilent[n]) silentFrames.push_back(int32_t(n));
    WriteIndexList("silence", silentFrames);
  }
  work.reset();
}

namespace {

void Measure(const std::string& script, int frameCount, AudioStage::Work* work) {
  MediaSourceOptions options;
  options.showProgress = false;
  ScriptEngine engine(options);
  std::string error;
  ClipPtr clip = engine.EvaluateFile(script, &error);
  const std::shared_ptr<const MediaIndex> index = clip ? MediaClipIndex(*clip) : nullptr;
  if (!index || index->FrameCount() != frameCount) {
    work->notice = "audio not analysed: the script is not the plain source of one recording";
    work->Know();
    return;
  }
  const std::string path = MediaClipPath(*clip);
  clip.reset();  // its video decoder is not needed
  std::string why;
  work->outcome = MeasureAudioLevels(path, *index, &work->levels, &why, 0, [work] { work->Know(); }, true, &work->hurry);
  if (work->outcome != AudioOutcome::Measured) {
    work->levels = {};
    if (work->outcome == AudioOutcome::NoAudio) work->notice = "no audio in the recording: silence and loudness not used";
    else work->notice = "audio not analysed (" + why + "): silence and loudness not used";
  }
  work->Know();
}

}  // namespace
