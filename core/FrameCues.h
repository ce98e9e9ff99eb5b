#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

// What a frame's picture looks like as a whole: its mean luma, how far its chroma lies from
// grey (the mean of |U - 128| + |V - 128|) and its mean tint (U - 128 and V - 128). NaN
// where it was not measured: the frame no pass reads (the first), and the chroma of
// pictures without planar chroma (grey, packed and RGB layouts).
struct FrameLook {
  float luma = NAN;
  float colour = NAN;
  float u = NAN;
  float v = NAN;
};

// What single frames of the recording show beside the shots: black pictures and, when the
// audio was analysed, silence and loudness. The shot features and the snapping of break
// boundaries read them; both are per video frame, indexed by frame number.
struct FrameCues {
  std::vector<uint8_t> black;   // 1 where the frame is black; one entry per frame
  std::vector<uint8_t> silent;  // 1 where the frame is silent; empty without audio
  std::vector<float> loudness;  // dBFS per frame; empty without audio
  std::vector<FrameLook> looks;  // one per frame; empty where the pass measured none
  double framesPerSecond = 25.0;

  bool HasAudio() const { return !silent.empty(); }
  bool Black(int64_t frame) const { return frame >= 0 && size_t(frame) < black.size() && black[size_t(frame)]; }
  bool Silent(int64_t frame) const { return frame >= 0 && size_t(frame) < silent.size() && silent[size_t(frame)]; }
  // Whole frames in `seconds`, at least one.
  int32_t Frames(double seconds) const {
    const double fps = framesPerSecond > 0 && std::isfinite(framesPerSecond) ? framesPerSecond : 25.0;
    return std::max<int32_t>(1, int32_t(std::lround(seconds * fps)));
  }
};

// The cues of a recording of `frameCount` frames. `blackFrames` is the shot pass's list: its
// first entry is always there and is no black frame, and every further entry k stands for
// video frame k + 1 (the pass analyses frame k + 1 at index k). `silent` and `loudness` are
// per frame and are taken as they are (cut or padded to the frame count) when not empty.
inline FrameCues MakeFrameCues(const std::vector<int32_t>& blackFrames, const std::vector<uint8_t>& silent,
                               const std::vector<float>& loudness, int32_t frameCount, double framesPerSecond) {
  FrameCues cues;
  const size_t frames = size_t(std::max(frameCount, 0));
  cues.black.assign(frames, 0);
  for (size_t i = 1; i < blackFrames.size(); ++i) {
    const int64_t frame = int64_t(blackFrames[i]) + 1;
    if (frame >= 0 && size_t(frame) < frames) cues.black[size_t(frame)] = 1;
  }
  if (!silent.empty() && !loudness.empty()) {
    cues.silent = silent;
    cues.silent.resize(frames, 0);
    cues.loudness = loudness;
    cues.loudness.resize(frames, loudness.back());
  }
  if (framesPerSecond > 0 && std::isfinite(framesPerSecond)) cues.framesPerSecond = framesPerSecond;
  return cues;
}

struct RecordingAnalyzer;
// The cues of the analyzer's recording: its black frames and audio, at the source's rate.
FrameCues FrameCuesOf(RecordingAnalyzer& analyzer);

// The runs of consecutive set entries of a per-frame flag list, as (first, last) frames.
inline std::vector<std::pair<int32_t, int32_t>> FlagRuns(const std::vector<uint8_t>& flags) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (size_t i = 0; i < flags.size(); ++i) {
    if (!flags[i]) continue;
    if (!runs.empty() && runs.back().second + 1 == int32_t(i)) runs.back().second = int32_t(i);
    else runs.emplace_back(int32_t(i), int32_t(i));
  }
  return runs;
}
