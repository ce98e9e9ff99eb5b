/*
 * Synthesises the sound one video frame at a time: RenderFrame finds the frame's shot, turns its
 * loudness and fades into a target gain, then takes each sample from Speech or Music and adds room
 * tone. Voices, kick and chords read one sine table through 32-bit phases that wrap by themselves.
 * Gain, phases, syllable and beat positions carry over between frames, so the order of calls
 * shapes the result. Noise serves both as hiss and as the source of random choices, so an extra
 * draw changes what follows.
 */
#include "tools/vantrel-synth/AudioSynth.h"

#include <algorithm>
#include <cmath>

#include "tools/vantrel-synth/SynthRandom.h"

namespace {

constexpr int kSineBits = 12;
constexpr int kSineSize = 1 << kSineBits;
constexpr double kPi = 3.14159265358979323846;

// A phase step in which 2^32 is one full period, so unsigned overflow wraps the wave; a quarter of
// the sample rate gives 2^30.
uint32_t Increment(double hz) { return static_cast<uint32_t>(hz / kSampleRate * 4294967296.0); }

}  // namespace

// The | 1 keeps the state from being zero, a value xorshift can never leave.
AudioSynth::AudioSynth(const Timeline& timeline, uint64_t seed)
    : timeline(timeline), noiseState(static_cast<uint32_t>(MixSeed(seed, 0x617564) | 1)), sine(kSineSize) {
  for (int i = 0; i < kSineSize; ++i) sine[i] = static_cast<float>(std::sin(2 * kPi * i / kSineSize));
}

float AudioSynth::Noise() {
  // xorshift32: cheap and fixed by the seed.
  noiseState ^= noiseState << 13;
  noiseState ^= noiseState >> 17;
  noiseState ^= noiseState << 5;
  return static_cast<float>(static_cast<int32_t>(noiseState)) * (1.0f / 2147483648.0f);
}

void AudioSynth::NextSyllable(const Shot& shot) {
  auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (Noise() * 0.5 + 0.5); };
  syllablePos = 0;
  syllableLength = static_cast<int>(uniform(0.12, 0.28) * kSampleRate);
  syllableAmp = uniform(0.5, 1.0);
  syllablePitch = shot.pitch * uniform(0.85, 1.15);
  // The vowel: two formants weight the harmonics of the voice.
  double f1 = uniform(300, 800), f2 = uniform(900, 2300), sum = 0;
  for (int h = 0; h < 8; ++h) {
    double f = (h + 1) * syllablePitch;
    // The 0.06 floor keeps every harmonic present and the sum above zero for the division below.
    double w = std::exp(-std::pow((f - f1) / 220, 2)) + 0.7 * std::exp(-std::pow((f - f2) / 320, 2)) + 0.06;
    harmonic[h] = static_cast<float>(w);
    sum += w;
  }
  for (float& w : harmonic) w = static_cast<float>(w / sum);
  // After some syllables the speaker pauses: between words, longer between phrases.
  double p = Noise() * 0.5 + 0.5;
  pause = p < 0.2 ? static_cast<int>(uniform(0.05, 0.15) * kSampleRate)
          : p < 0.3 ? static_cast<int>(uniform(0.3, 0.8) * kSampleRate)
                    : 0;
}

float AudioSynth::Speech(const Shot& shot) {
  // Position and length both start at zero, so the first call picks a syllable before anything
  // divides by syllableLength.
  if (syllablePos >= syllableLength) {
    if (pause > 0) {
      --pause;
      return 0;
    }
    NextSyllable(shot);
  }
  double x = static_cast<double>(syllablePos) / syllableLength;
  // x covers half a sine period and the squaring makes it a raised cosine; syllableAmp is squared
  // too, so 0.5 peaks at 0.25.
  float envelope = static_cast<float>(syllableAmp) * sine[static_cast<int>(x * kSineSize / 2) & (kSineSize - 1)];
  envelope *= envelope;
  ++syllablePos;
  voicePhase += Increment(syllablePitch);
  float voiced = 0;
  for (int h = 0; h < 8; ++h) voiced += harmonic[h] * sine[(voicePhase * (h + 1)) >> (32 - kSineBits)];
  // A consonant at the start of the syllable.
  float fricative = x < 0.12 ? Noise() * 0.25f : 0.0f;
  return envelope * (voiced * 1.6f + fricative);
}

float AudioSynth::Music(const Shot& shot) {
  double beatLength = kSampleRate / shot.tempo;
  if (beatPos >= beatLength) {
    // Subtracting instead of zeroing keeps the fraction of a sample, so the tempo does not drift.
    beatPos -= beatLength;
    ++beat;
    kick = 1.0f;
    kickPhase = 0;
  }
  // The window is one sample wide and beatPos moves by one, so the hat is struck once per beat.
  bool offBeat = beatPos >= beatLength / 2 && beatPos < beatLength / 2 + 1;
  if (offBeat) hat = 0.6f;
  beatPos += 1;

  kickPhase += Increment(50 + 60 * kick);
  float out = kick * sine[kickPhase >> (32 - kSineBits)] * 0.8f;
  kick *= 0.9995f;
  out += hat * Noise() * 0.25f;
  hat *= 0.997f;

  // I - vi - IV - V, two bars of four beats each.
  static const double kRoots[] = {1.0, 5.0 / 6.0, 4.0 / 3.0, 3.0 / 2.0};
  static const double kTriad[] = {1.0, 1.25, 1.5};
  // Beat 17 gives 17 / 8 = 2, the third root, 4/3 of the shot's pitch.
  double root = shot.pitch * kRoots[(beat / 8) % 4];
  for (int i = 0; i < 3; ++i) {
    chordPhase[i] += Increment(root * kTriad[i]);
    out += 0.09f * (sine[chordPhase[i] >> (32 - kSineBits)] + 0.4f * sine[(chordPhase[i] * 2) >> (32 - kSineBits)]);
  }
  return out;
}

void AudioSynth::RenderFrame(int frame, float* out) {
  const Shot& shot = timeline.ShotAt(frame);
  int local = frame - shot.first;
  const bool silent = timeline.Silent(frame);
  // The sound is gone for the whole of a silent frame: the frame before it closes over its
  // last 2 ms, and the frame after opens from nothing.
  const bool silenceNext = frame + 1 < timeline.frames && timeline.Silent(frame + 1);
  constexpr int kClose = kSampleRate / 500;
  double target = silent ? 0.0 : shot.loudness;
  // With fadeIn 4 the frames aim at 1/5, 2/5, 3/5 and 4/5, then full level; the fades multiply
  // where they overlap.
  if (local < shot.fadeIn) target *= (local + 1.0) / (shot.fadeIn + 1.0);
  if (shot.length - local <= shot.fadeOut) target *= (shot.length - local) / (shot.fadeOut + 1.0);
  if (local < shot.soundFadeIn) target *= (local + 1.0) / (shot.soundFadeIn + 1.0);
  if (shot.length - local <= shot.soundFadeOut) target *= (shot.length - local) / (shot.soundFadeOut + 1.0);
  if (silent) gain = 0;
  // The gain moves in a straight line from where the last frame left it, so a new target makes no
  // click.
  double step = (target - gain) / kSamplesPerFrame;
  for (int i = 0; i < kSamplesPerFrame; ++i) {
    gain += step;
    float s = 0;
    if (shot.audio == AudioKind::Speech) s = Speech(shot);
    else if (shot.audio == AudioKind::Music) s = Music(shot);
    double level = gain;
    // Only this copy of the gain is ramped down, from full to 1 / kClose on the last sample.
    if (silenceNext && i >= kSamplesPerFrame - kClose) level *= static_cast<double>(kSamplesPerFrame - i) / kClose;
    // Room tone under everything; in silent frames it is all there is, about -80 dBFS.
    hum = hum * 0.98f + Noise() * 0.02f;
    float room = silent ? 0.0005f : 0.004f;
    float left = static_cast<float>(level * s * (1 + shot.pan)) + room * (hum + 0.3f * Noise());
    float right = static_cast<float>(level * s * (1 - shot.pan)) + room * (hum + 0.3f * Noise());
    out[2 * i] = std::clamp(left, -1.0f, 1.0f);
    out[2 * i + 1] = std::clamp(right, -1.0f, 1.0f);
  }
  if (silenceNext) gain = 0;
}
