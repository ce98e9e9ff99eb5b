#pragma once
// The plan of one synthetic recording: every shot with its look, motion and sound, and the
// commercial breaks as frame intervals. The renderers only read it, so that any frame can be
// drawn on any thread from its number alone.
#include <string>
#include <utility>
#include <vector>

#include "tools/vantrel-synth/SynthOptions.h"

constexpr int kFps = 25;
constexpr int kSampleRate = 48000;
constexpr int kSamplesPerFrame = kSampleRate / kFps;

enum class ShotKind { Programme, Neighbour, Spot, BreakBlack, DipBlack };
enum class AudioKind { Speech, Music, Quiet };

// A flat ellipse or rectangle moving across the picture (people, cars, products).
struct Shape {
  bool ellipse = true;
  double cx = 0, cy = 0;  // centre at the shot's first frame, in frame pixels
  double vx = 0, vy = 0;  // frame pixels per frame
  double rx = 0, ry = 0;  // half width and half height in frame pixels
  int y = 128, u = 128, v = 128;
  int shade = 0;  // luma added from the left edge to the right edge, for a sense of volume
};

struct ShotLook {
  int texture = 0;  // luma tile
  int chroma = 0;   // chroma tile
  double offset = 120, gain = 0.5;  // luma = offset + gain * (texel - 128)
  double gradient = 0;  // luma from top to bottom row: -gradient/2 .. +gradient/2
  double tintU = 0, tintV = 0, saturation = 1;
  double camX = 0, camY = 0;  // texel under the picture centre at the first frame
  double velX = 0, velY = 0;  // camera pan in frame pixels per frame
  double scale = 1;           // texels per frame pixel at the first frame
  double zoom = 0;            // change of log(scale) per frame
  Framing bars = Framing::None;
  std::vector<Shape> shapes;
};

struct Shot {
  int first = 0, length = 0;
  ShotKind kind = ShotKind::Programme;
  ShotLook look;
  bool logo = false;
  int fadeIn = 0, fadeOut = 0;  // frames fading from and to black
  int soundFadeIn = 0, soundFadeOut = 0;  // frames the sound alone fades from and to silence
  int logoFadeStart = 0, logoFadeFrames = 0;  // the logo fades in over these frames
  AudioKind audio = AudioKind::Speech;
  double pitch = 150;   // speech: voice fundamental; music: root of the chords (Hz)
  double tempo = 2;     // music: beats per second
  double loudness = 0.3;
  double pan = 0;
};

// One spot of a break: first and last frame. A promo fills what is left of a break after
// its spots of broadcast length; it has no standard length.
struct SpotSpan {
  int first = 0, last = 0;
  bool promo = false;
};

struct Timeline {
  int width = 0, height = 0;
  int frames = 0;
  std::vector<Shot> shots;                  // in frame order, covering every frame once
  std::vector<std::pair<int, int>> breaks;  // first and last frame, both inclusive
  std::vector<SpotSpan> spots;              // in frame order
  // Every run of frames whose sound is near-silence (room tone only), first and last frame,
  // in order and apart from each other.
  std::vector<std::pair<int, int>> silences;

  // The shot that holds the frame.
  const Shot& ShotAt(int frame) const;
  bool Silent(int frame) const;
};

// Plans the recording. textures and chromas are the numbers of tiles the looks may use.
// Returns false with *error when the requested breaks do not fit; *note tells about knobs
// that had to give way (breaks shortened to fit).
bool BuildTimeline(const SynthOptions& options, int width, int height, int textures, int chromas,
                   Timeline* timeline, std::string* error, std::string* note);
