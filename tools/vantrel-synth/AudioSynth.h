#pragma once
// The sound of the recording, made frame by frame in order: speech-like voices for the
// programme, music with a beat for spots and fast-cut scenes, and near-silence (room tone
// only) in the frames the timeline marks silent.
#include <cstdint>
#include <vector>

#include "tools/vantrel-synth/Timeline.h"

class AudioSynth {
 public:
  AudioSynth(const Timeline& timeline, uint64_t seed);
  // Writes the kSamplesPerFrame interleaved stereo samples (-1..1) of the frame. Frames must
  // come in order, each once.
  void RenderFrame(int frame, float* out);

 private:
  float Noise();
  float Speech(const Shot& shot);
  float Music(const Shot& shot);
  void NextSyllable(const Shot& shot);

  const Timeline& timeline;
  uint32_t noiseState;
  std::vector<float> sine;  // one period in kSineSize steps
  double gain = 0;          // follows the shot's fades without clicks

  // Speech: syllables shaped by a raised cosine, with pauses between words and phrases.
  int syllablePos = 0, syllableLength = 0, pause = 0;
  double syllableAmp = 0, syllablePitch = 150;
  float harmonic[8] = {};
  uint32_t voicePhase = 0;

  // Music: a kick on every beat, a hi-hat between beats, a chord changing every two bars.
  double beatPos = 0;
  int beat = 0;
  float kick = 0, hat = 0;
  uint32_t kickPhase = 0, chordPhase[3] = {};
  float hum = 0;  // low-passed noise for the room tone
};
