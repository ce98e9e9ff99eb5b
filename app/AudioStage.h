#pragma once
#include <memory>

struct RecordingAnalyzer;

// The audio stage: measures the loudness of the recording's first audio stream on a thread of
// its own, side by side with the frame stages, and fills the analyzer's frameLoudness and
// frameSilent (platform/AudioLevels.h gives the levels' meaning).
//
// Audio is read when the analyzer's source is its script and the script is a plain source of
// one recording (DirectShowSource, FFMpegSource, FFVideoSource of one file, without Trim or
// joins): only then are its frames that file's pictures. A recording without audio, or whose
// audio cannot be decoded, leaves both fields empty and gets one notice line on the console;
// the run goes on. With `analyzeaudio=0` nothing is read. In debug mode the frame numbers of
// the silent frames go to the debug file "silence", one per line.
//
// The measurement starts before the frame workers open, while their cores are still free,
// and is only waited for when the decision needs the levels: it never holds up the frame
// stages. A transport stream's audio is read by one reader while the frame stages keep the
// cores busy (more readers there only crowd them); if the decision has to wait for it, the
// rest is read by several side by side. (A lower priority for its threads was tried: behind
// other work of normal priority it starved, and the run waited seconds for it.)
class AudioStage {
 public:
  // Starts the measurement.
  explicit AudioStage(RecordingAnalyzer& analyzer);
  // Waits for it when Finish was not called.
  ~AudioStage();
  AudioStage(const AudioStage&) = delete;
  AudioStage& operator=(const AudioStage&) = delete;

  // Prints the notice, if any, once it is known whether the audio can be measured: when the
  // first audio frame is decoded or the measurement has failed, which is early in the run.
  void Announce();
  // Waits for the measurement and hands its result to the analyzer (announcing first, when
  // Announce was not called).
  void Finish();

  struct Work;  // the measuring thread and what it found

 private:
  RecordingAnalyzer& analyzer;
  std::unique_ptr<Work> work;
  bool announced = false;
};
