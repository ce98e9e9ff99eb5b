/*
 * Plans a whole recording as a gapless list of shots, along with its breaks, spots and silent
 * stretches. Lengths are settled first: breaks are drawn and capped, and the programme left over
 * is shared among the blocks around them. The plan then walks from the first frame to the last,
 * alternating programme and breaks, and appends shots to one shared timeline. Silences gather in a
 * separate list on the way and are merged at the end, once every black shot has its final sound.
 * Lookups by frame rely on both lists being in order.
 */
#include "tools/vantrel-synth/Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/vantrel-synth/SynthRandom.h"
#include "tools/vantrel-synth/Textures.h"

namespace {

constexpr int kMinShot = 10;                // frames; shorter leftovers join the previous shot
constexpr int kEdgeBlockMin = 5 * kFps;     // programme before the first and after the last break
constexpr int kInnerBlockMin = 45 * kFps;   // programme between two breaks
constexpr int kBreakMin = 10 * kFps;
constexpr int kSpotMin = 7 * kFps;

constexpr int kPromoMin = 3 * kFps;        // a promo that fills a break is at least this long

int Frames(double seconds) { return static_cast<int>(std::lround(seconds * kFps)); }

// Broadcast spot lengths in seconds and how often channels sell them.
constexpr int kSpotSeconds[] = {10, 15, 20, 30, 45, 60};
// Relative weights: the draw adds up only those of the lengths that still fit, so they need no
// fixed total.
constexpr double kSpotWeights[] = {10, 15, 25, 35, 7, 8};

// One gap of a break: its black frames and whether its sound is near-silence.
struct Gap {
  int black = 0;
  bool silent = false;
};
enum class GapAt { Lead, Inner, Tail };

// The look shared by the shots of one programme, so that its scenes resemble each other.
struct Palette {
  double tintU, tintV, offset, gain, saturation;
  double pitchLow, pitchHigh;
};

Palette DrawPalette(SynthRng& rng) {
  Palette p;
  p.tintU = rng.Uniform(-18, 18);
  p.tintV = rng.Uniform(-18, 18);
  p.offset = rng.Uniform(85, 140);
  p.gain = rng.Uniform(0.35, 0.7);
  p.saturation = rng.Uniform(0.5, 1.1);
  p.pitchLow = rng.Uniform(90, 130);
  p.pitchHigh = rng.Uniform(170, 240);
  return p;
}

class Planner {
 public:
  // Clears the caller's timeline at once, so its old contents are gone even if planning fails
  // later. The options are held by reference and must outlive the planner.
  Planner(const SynthOptions& o, int width, int height, int textures, int chromas, Timeline* t)
      : options(o), tl(*t), rng(MixSeed(o.seed, 0x74696d65ull)), cues(MixSeed(o.seed, 0x73696c656e6365ull)),
        textureCount(textures),
        chromaCount(chromas), pixelScale(width / 720.0) {
    tl = Timeline{};
    tl.width = width;
    tl.height = height;
  }

  bool Plan(std::string* error, std::string* note);

 private:
  void ProgrammeBlock(int start, int length, int pre, int post, bool afterBreak);
  void FillShow(int start, int end, const Palette& palette, ShotKind kind, int logoFadeStart);
  void Break(int start, int length);
  void Spot(int start, int length);
  void Black(int start, int length, ShotKind kind, bool logo);
  Gap DrawGap(GapAt at);
  int DrawSpotLength(int room);
  void AddPauses(const Shot& shot);
  void Quiet(int first, int last) { quiet.emplace_back(first, last); }
  void CollectSilences();
  Shot& Add(int start, int length, ShotKind kind);

  ShotLook ProgrammeLook(const Palette& palette, bool dark, bool fast);
  ShotLook SpotLook(const Palette& spot, Framing bars, bool packshot);
  void Camera(ShotLook& look, double speedLo, double speedHi, double zoomChance, double zoomMax);
  Shape DrawShape(double speedLo, double speedHi, double sizeLo, double sizeHi, const ShotLook& look,
                  bool vivid);
  void LimitZoom(Shot& shot) const;

  const SynthOptions& options;
  Timeline& tl;
  // Drawn once and used for every block of the recorded programme, so that scenes after a break
  // match those before it.
  Palette ownPalette{};
  SynthRng rng;
  // Silences, pauses and the spots' lengths draw from a stream of their own, so that the
  // pictures drawn for a seed stay what they were.
  SynthRng cues;
  // Both ends are inclusive. Entries may overlap, come out of order or reach past the recording
  // until CollectSilences tidies them.
  std::vector<std::pair<int, int>> quiet;  // near-silent frames beside the black shots
  int textureCount, chromaCount;
  double pixelScale;  // frame pixels per SD pixel, so that motion looks alike in both formats
};

// The reference points into the growing shot vector and is valid only until the next shot is
// added.
Shot& Planner::Add(int start, int length, ShotKind kind) {
  Shot& shot = tl.shots.emplace_back();
  shot.first = start;
  shot.length = length;
  shot.kind = kind;
  return shot;
}

void Planner::Camera(ShotLook& look, double speedLo, double speedHi, double zoomChance, double zoomMax) {
  look.scale = rng.LogUniform(0.5, 1.6) * (pixelScale > 1.5 ? 0.6 : 1.0);
  look.camX = rng.Uniform(0, 4096);
  look.camY = rng.Uniform(0, 4096);
  // A top speed of zero skips the pan altogether, which also keeps LogUniform away from a zero
  // range.
  if (speedHi > 0) {
    double speed = rng.LogUniform(speedLo, speedHi) * pixelScale;
    // Pans are mostly horizontal, as with a real camera.
    double vy = rng.Uniform(-0.4, 0.4);
    // Dividing by the norm keeps the drawn speed whatever the slant: with vy at 0.4, the parts are
    // 0.93 and 0.37 of the speed.
    double norm = std::sqrt(1 + vy * vy);
    look.velX = rng.Sign() * speed / norm;
    look.velY = speed * vy / norm;
  }
  if (rng.Chance(zoomChance)) look.zoom = rng.Sign() * rng.Uniform(zoomMax * 0.25, zoomMax);
  // The picture never spans more than most of a tile, so that the texture does not visibly
  // repeat, even at the end of a zoom out (which widens the view by up to half).
  double widest = 0.85 * kTileSize / tl.width / (look.zoom > 0 ? 1.5 : 1.0);
  // At 720 columns the limit is about 1.21, or 0.81 for a shot that zooms out. The factor 1.5
  // holds only because LimitZoom later bounds the zoom to the same amount.
  look.scale = std::min(look.scale, widest);
}

// Reads the offset and tints of the look, so these must be set before shapes are drawn for it.
Shape Planner::DrawShape(double speedLo, double speedHi, double sizeLo, double sizeHi, const ShotLook& look,
                         bool vivid) {
  Shape s;
  s.ellipse = rng.Chance(0.6);
  s.cx = rng.Uniform(0.1, 0.9) * tl.width;
  s.cy = rng.Uniform(0.15, 0.9) * tl.height;
  double speed = speedHi > 0 ? rng.LogUniform(speedLo, speedHi) * pixelScale : 0.0;
  s.vx = rng.Sign() * speed;
  s.vy = rng.Uniform(-0.3, 0.3) * speed;
  s.ry = rng.Uniform(sizeLo, sizeHi) * tl.height;
  // Frame pixels of SD are wider than tall (16:9 in 720 columns).
  double par = tl.width == 720 ? 64.0 / 45.0 : 1.0;
  // Dividing by the pixel shape keeps proportions true on screen: in SD a circle with ry 64 gets
  // rx 45.
  s.rx = s.ry * rng.Uniform(0.4, 1.6) / par;
  double contrast = vivid ? rng.Uniform(40, 90) : rng.Uniform(15, 50);
  s.y = static_cast<int>(std::clamp(look.offset + rng.Sign() * contrast, 20.0, 230.0));
  double chroma = vivid ? 60 : 20;
  s.u = static_cast<int>(std::clamp(128 + look.tintU + rng.Uniform(-chroma, chroma), 20.0, 236.0));
  s.v = static_cast<int>(std::clamp(128 + look.tintV + rng.Uniform(-chroma, chroma), 20.0, 236.0));
  s.shade = static_cast<int>(rng.Uniform(-30, 30));
  return s;
}

ShotLook Planner::ProgrammeLook(const Palette& p, bool dark, bool fast) {
  ShotLook look;
  look.texture = rng.Int(0, textureCount - 1);
  look.chroma = rng.Int(0, chromaCount - 1);
  look.bars = options.bars;
  if (dark) {
    // Dark scenes ignore the palette's brightness and keep only its saturation, reduced, and its
    // tints.
    look.offset = rng.Uniform(28, 48);
    look.gain = rng.Uniform(0.1, 0.25);
    look.saturation = p.saturation * rng.Uniform(0.3, 0.6);
  } else {
    look.offset = std::clamp(p.offset + rng.Uniform(-25, 25), 50.0, 180.0);
    look.gain = p.gain * rng.Uniform(0.75, 1.3);
    look.saturation = p.saturation * rng.Uniform(0.8, 1.25);
  }
  look.tintU = p.tintU + rng.Uniform(-8, 8);
  look.tintV = p.tintV + rng.Uniform(-8, 8);
  look.gradient = rng.Chance(0.5) ? rng.Uniform(-50, 30) * (dark ? 0.3 : 1.0) : 0.0;
  if (fast)
    Camera(look, 1.0, 5.0, 0.4, 0.006);
  else if (rng.Chance(0.3))
    Camera(look, 0, 0, 0.3, 0.0015);  // a locked-off camera, perhaps slowly zooming
  else
    Camera(look, 0.15, 1.5, 0.3, 0.0015);
  int shapes = fast ? rng.Int(0, 3) : rng.Int(0, 2);
  for (int i = 0; i < shapes; ++i)
    look.shapes.push_back(fast ? DrawShape(1, 6, 0.05, 0.2, look, true) : DrawShape(0.1, 0.6, 0.06, 0.22, look, false));
  return look;
}

ShotLook Planner::SpotLook(const Palette& spot, Framing bars, bool packshot) {
  ShotLook look;
  look.texture = rng.Int(0, textureCount - 1);
  look.chroma = rng.Int(0, chromaCount - 1);
  look.bars = bars;
  look.offset = std::clamp(spot.offset + rng.Uniform(-20, 20), 70.0, 190.0);
  look.gain = spot.gain * rng.Uniform(0.8, 1.2);
  look.saturation = spot.saturation * rng.Uniform(0.85, 1.15);
  look.tintU = spot.tintU + rng.Uniform(-12, 12);
  look.tintV = spot.tintV + rng.Uniform(-12, 12);
  look.gradient = rng.Uniform(-40, 40);
  if (packshot) {
    // The closing product shot: a calm background, the product and its claim.
    Camera(look, 0, 0, 0.5, 0.003);
    // Halved only after the camera is set up, to flatten the background texture; the product drawn
    // next takes its colour from offset and tint and is not affected.
    look.gain *= 0.5;
    Shape product = DrawShape(0, 0, 0.22, 0.32, look, true);
    // Replaces the random position, so the product stands near the middle and above the claim
    // lines, which sit at 0.74, 0.81 and 0.88 of the height.
    product.cx = tl.width * rng.Uniform(0.35, 0.65);
    product.cy = tl.height * 0.42;
    look.shapes.push_back(product);
    int lines = rng.Int(1, 3);
    for (int i = 0; i < lines; ++i) {
      Shape claim;
      claim.ellipse = false;
      claim.cx = tl.width * 0.5;
      claim.cy = tl.height * (0.74 + 0.07 * i);
      claim.rx = tl.width * rng.Uniform(0.15, 0.3);
      claim.ry = tl.height * 0.022;
      claim.y = rng.Chance(0.7) ? 230 : 30;
      look.shapes.push_back(claim);
    }
  } else {
    Camera(look, 1.5, 8.0, 0.5, 0.01);
    int shapes = rng.Int(1, 4);
    for (int i = 0; i < shapes; ++i) look.shapes.push_back(DrawShape(2, 10, 0.05, 0.25, look, true));
  }
  return look;
}

void Planner::LimitZoom(Shot& shot) const {
  // A zoom never changes the framing by more than half over the shot.
  double limit = std::log(1.5) / std::max(1, shot.length);
  shot.look.zoom = std::clamp(shot.look.zoom, -limit, limit);
}

// Starts out silent and is counted as a silence unless Break later gives it the sound of a
// neighbouring spot.
void Planner::Black(int start, int length, ShotKind kind, bool logo) {
  Shot& shot = Add(start, length, kind);
  shot.audio = AudioKind::Quiet;
  shot.loudness = 0;
  shot.logo = logo;
}

// Fills the range exactly, scene by scene and within each scene shot by shot. Fades that belong to
// the start of a scene are handed to its first shot and then cleared.
void Planner::FillShow(int start, int end, const Palette& palette, ShotKind kind, int logoFadeStart) {
  int pos = start;
  bool firstScene = true;
  while (pos < end) {
    bool fast = rng.Chance(options.fastCuts);
    bool dark = rng.Chance(options.dark);
    int sceneEnd = std::min(end, pos + Frames(fast ? rng.Uniform(10, 40) : rng.Uniform(15, 90)));
    // A rest of under 30 frames would make a scene too short to cut, so this one runs on to the
    // end.
    if (end - sceneEnd < kMinShot * 3) sceneEnd = end;

    // Dip to black between scenes: the last shot fades out, a few black frames follow and
    // the scene fades in.
    int fadeIn = 0;
    if (!firstScene && options.blackDips && rng.Chance(0.25) && end - pos > 3 * kFps && !tl.shots.empty()) {
      // The fade is written before Black adds a shot, since adding may move the vector and leave
      // this reference dangling.
      Shot& previous = tl.shots.back();
      previous.fadeOut = std::min(previous.length / 2, rng.Int(8, 15));
      int black = rng.Int(3, 10);
      Black(pos, black, ShotKind::DipBlack, options.logo);
      // The black frames come out of the new scene's time; its end stays where it was.
      pos += black;
      fadeIn = rng.Int(8, 15);
    }
    // A scene that ends in a pause: the sound alone fades out and back in over the cut.
    int soundFadeIn = 0;
    // Needs speech from this same stretch of programme on the other side of the cut, and gives way
    // to a dip to black. The chance grows with the setting, 0.2 at two pauses per minute, up to
    // one half.
    if (fadeIn == 0 && !firstScene && options.pauses > 0 && !tl.shots.empty() &&
        tl.shots.back().audio == AudioKind::Speech && tl.shots.back().first >= start &&
        cues.Chance(std::min(0.5, 0.1 * options.pauses))) {
      Shot& previous = tl.shots.back();
      int before = std::min(previous.length / 3, cues.Int(2, 8)), after = cues.Int(1, 6);
      previous.soundFadeOut = std::min(previous.length / 2, before + cues.Int(8, 15));
      // The quiet spans the cut: with the cut at frame 100, 5 frames before and 3 after, it covers
      // 95 to 102. The fades on both sides are longer than the quiet part they contain, unless a
      // short shot caps them.
      Quiet(pos - before, pos + after - 1);
      soundFadeIn = after + cues.Int(8, 15);
    }
    firstScene = false;

    // A scene returns to a few camera setups in turn (shot, reverse shot, wide shot).
    std::vector<ShotLook> setups;
    // Fast scenes keep no setups, because each of their shots draws a new look.
    int setupCount = fast ? 0 : rng.Int(1, 3);
    for (int i = 0; i < setupCount; ++i) setups.push_back(ProgrammeLook(palette, dark, false));
    // One voice per setup, so that cutting back to a setup also brings back its speaker.
    std::vector<double> voices;
    for (int i = 0; i < std::max(1, setupCount); ++i) voices.push_back(rng.Uniform(palette.pitchLow, palette.pitchHigh));
    double musicRoot = rng.Uniform(110, 220), tempo = rng.Uniform(1.7, 2.3);

    int setup = 0;
    while (pos < sceneEnd) {
      int length = Frames(fast ? rng.LogUniform(0.4, 2.5) : rng.LogUniform(2.0, 20.0));
      length = std::max(length, kMinShot);
      // Also trims a shot that would overrun the scene, since the difference is then negative.
      // With 100 frames left and a draw of 95, the shot takes all 100.
      if (sceneEnd - (pos + length) < kMinShot) length = sceneEnd - pos;
      Shot& shot = Add(pos, length, kind);
      if (fast) {
        shot.look = ProgrammeLook(palette, dark, true);
        shot.audio = AudioKind::Music;
        shot.pitch = musicRoot;
        shot.tempo = tempo;
        shot.loudness = 0.4;
      } else {
        shot.look = setups[setup];
        // Cutting back to a setup finds the camera a little elsewhere.
        shot.look.camX += rng.Uniform(-40, 40);
        shot.look.camY += rng.Uniform(-20, 20);
        shot.audio = AudioKind::Speech;
        shot.pitch = voices[setup];
        shot.loudness = dark ? 0.22 : 0.3;
        // Steps by at least one and less than the count, so the next shot never repeats the setup:
        // from setup 2 of 3 it goes to 0 or 1.
        if (setupCount > 1) setup = (setup + rng.Int(1, setupCount - 1)) % setupCount;
        shot.soundFadeIn = std::min(soundFadeIn, length / 2);
        AddPauses(shot);
      }
      soundFadeIn = 0;
      shot.pan = rng.Uniform(-0.2, 0.2);
      shot.logo = options.logo;
      // Every shot of the stretch carries the same start frame, so a fade longer than the first
      // shot can go on across the cut.
      shot.logoFadeStart = logoFadeStart;
      shot.logoFadeFrames = logoFadeStart >= 0 ? Frames(options.logoFade) : 0;
      shot.fadeIn = std::min(fadeIn, length / 2);
      fadeIn = 0;
      LimitZoom(shot);
      pos += length;
    }
  }
}

void Planner::ProgrammeBlock(int start, int length, int pre, int post, bool afterBreak) {
  int end = start + length;
  int ownStart = start + pre, ownEnd = end - post;
  // The logo fades in only where a block follows a break; -1 means no fade. If a neighbouring
  // programme opens the block, it gets the fade and the own programme starts with none.
  int fade = afterBreak && options.logoFade > 0 ? start : -1;
  if (pre > 0) FillShow(start, ownStart, DrawPalette(rng), ShotKind::Neighbour, fade);
  if (ownEnd > ownStart) FillShow(ownStart, ownEnd, ownPalette, ShotKind::Programme, pre > 0 ? -1 : fade);
  if (post > 0) FillShow(ownEnd, end, DrawPalette(rng), ShotKind::Neighbour, -1);
}

void Planner::Spot(int start, int length) {
  Palette spot;
  spot.tintU = rng.Uniform(-40, 40);
  spot.tintV = rng.Uniform(-40, 40);
  spot.offset = rng.Uniform(110, 170);
  spot.gain = rng.Uniform(0.5, 0.9);
  spot.saturation = rng.Uniform(1.2, 2.0);
  Framing bars;
  // Without programme bars, 20 % of spots are letterboxed and 10 % pillarboxed. With bars, 60 %
  // have none and the rest split evenly between the same kind and the other. The draw is made even
  // if spotFraming overrides it, so later draws do not shift.
  double b = rng.Uniform();
  if (options.bars == Framing::None)
    bars = b < 0.2 ? Framing::Letterbox : b < 0.3 ? Framing::Pillarbox : Framing::None;
  else
    bars = b < 0.6 ? Framing::None : b < 0.8 ? options.bars : (options.bars == Framing::Letterbox ? Framing::Pillarbox : Framing::Letterbox);
  // A channel that frames all it sends alike.
  if (options.spotFraming) bars = options.bars;
  bool promo = options.logo && options.logoInSpots && rng.Chance(0.35);
  double root = rng.Uniform(100, 260), tempo = rng.Uniform(1.8, 2.4), loudness = rng.Uniform(0.45, 0.6);
  // Decibels to an amplitude factor: 6 dB is about 2.
  loudness *= std::pow(10.0, options.spotGain / 20);

  int end = start + length;
  // Spots under 8 seconds have no closing product shot.
  int packshot = length >= 8 * kFps ? Frames(rng.Uniform(1.5, 3.0)) : 0;
  int pos = start;
  while (pos < end) {
    bool last = packshot > 0 && end - pos <= packshot;
    int shotLength = last ? end - pos : std::max(kMinShot, Frames(rng.LogUniform(0.5, 3.0)));
    int limit = end - packshot;
    // Stretches or trims the shot to end exactly where the product shot begins, which the test for
    // the last shot relies on. With the limit at frame 450, a shot from 395 drawn as 48 long would
    // leave 7 frames, so it becomes 55 long.
    if (!last && limit - (pos + shotLength) < kMinShot) shotLength = limit - pos;
    Shot& shot = Add(pos, shotLength, ShotKind::Spot);
    shot.look = SpotLook(spot, bars, last);
    shot.logo = promo;
    shot.audio = AudioKind::Music;
    shot.pitch = root;
    shot.tempo = tempo;
    shot.loudness = loudness;
    shot.pan = rng.Uniform(-0.3, 0.3);
    LimitZoom(shot);
    pos += shotLength;
  }
}

void Planner::AddPauses(const Shot& shot) {
  if (options.pauses <= 0) return;
  // A speaker who stops to think: 0.3 to 1.5 s of room tone inside the shot.
  double expected = options.pauses * shot.length / (60.0 * kFps);
  int count = static_cast<int>(expected) + (cues.Chance(expected - std::floor(expected)) ? 1 : 0);
  for (int i = 0; i < count; ++i) {
    int length = cues.Int(8, 38);
    // Leaves at least 4 frames of speech on each side, so that a pause does not touch a cut; a
    // shot of 38 frames has just one place for a pause of 30.
    if (shot.length < length + 8) continue;
    int at = shot.first + cues.Int(4, shot.length - length - 4);
    Quiet(at, at + length - 1);
  }
}

// Here black first serves as a yes or no and is then replaced by a length in frames. Silence is
// decided last, because one mode follows the black frames.
Gap Planner::DrawGap(GapAt at) {
  Gap gap;
  bool edge = at != GapAt::Inner;
  switch (options.black) {
    case BlackMode::All: gap.black = 1; break;
    case BlackMode::Mixed: gap.black = rng.Chance(0.5); break;
    case BlackMode::None: break;
    case BlackMode::Edges: gap.black = edge; break;
    case BlackMode::Start: gap.black = at == GapAt::Lead; break;
  }
  if (gap.black)
    gap.black = options.black == BlackMode::Start ? rng.Int(25, 75) : edge ? rng.Int(5, 12) : rng.Int(3, 8);
  switch (options.silence) {
    case SilenceMode::Black: gap.silent = gap.black > 0; break;
    case SilenceMode::All: gap.silent = true; break;
    case SilenceMode::Mixed: gap.silent = cues.Chance(0.5); break;
    case SilenceMode::None: break;
  }
  return gap;
}

// Returns 0 when nothing fits, which ends the filling of a break. The room may be negative when a
// gap took more than was left.
int Planner::DrawSpotLength(int room) {
  if (options.spotLength > 0) return options.spotLength * kFps <= room ? options.spotLength * kFps : 0;
  double total = 0;
  for (size_t i = 0; i < std::size(kSpotSeconds); ++i)
    if (kSpotSeconds[i] * kFps <= room) total += kSpotWeights[i];
  if (total == 0) return 0;
  // With room for 25 seconds the candidates weigh 10, 15 and 25; a pick of 30 falls through the
  // first two and lands on 20 seconds.
  double pick = cues.Uniform(0, total);
  int length = 0;
  for (size_t i = 0; i < std::size(kSpotSeconds); ++i) {
    if (kSpotSeconds[i] * kFps > room) continue;
    length = kSpotSeconds[i] * kFps;
    pick -= kSpotWeights[i];
    if (pick < 0) break;
  }
  return length;
}

// Fills exactly the given length: gaps, spots and a possible promo are settled as a list first,
// and only then laid out as shots. Frames taken from one part must go to another, or the plan no
// longer covers the recording.
void Planner::Break(int start, int length) {
  Gap lead = DrawGap(GapAt::Lead), tail = DrawGap(GapAt::Tail);
  int left = length - lead.black - tail.black;

  // Spots of broadcast length while one fits, with a gap before each but the first.
  struct Item {
    int length;
    bool promo;
    Gap before;
  };
  std::vector<Item> items;
  while (true) {
    Gap gap = items.empty() ? Gap{} : DrawGap(GapAt::Inner);
    int spot = DrawSpotLength(left - gap.black);
    if (spot == 0) break;
    items.push_back({spot, false, gap});
    left -= spot + gap.black;
  }

  // What is left: a few frames go to the black gaps and the spots (a spot runs a frame
  // long); more make a promo, for which the last spots give way until it is long enough.
  std::vector<int*> growable;
  // These pointers reach into items, so they may be used only as long as no item is added or
  // removed. The branch that makes a promo changes the list and leaves them alone.
  for (Gap* gap : {&lead, &tail})
    if (gap->black > 0) growable.push_back(&gap->black);
  for (Item& item : items)
    if (item.before.black > 0) growable.push_back(&item.before.black);
  // Up to 3 frames per black gap and one per spot: 4 gaps and 4 spots take 16. Of 14 spare frames,
  // 12 go to the gaps and one each to the first two spots. Without spots the gaps alone take
  // everything, so the modulo by the item count is not reached.
  int capacity = static_cast<int>(growable.size()) * 3 + static_cast<int>(items.size());
  if (left > 0 && left <= capacity) {
    for (size_t i = 0; left > 0 && i < growable.size(); ++i) {
      int grow = std::min(left, 3);
      *growable[i] += grow;
      left -= grow;
    }
    for (size_t i = 0; left > 0; ++i, --left) ++items[i % items.size()].length;
  } else if (left > 0) {
    Gap gap = items.empty() ? Gap{} : DrawGap(GapAt::Inner);
    left -= gap.black;
    // Frees time from the end of the break: a 30 second spot shrinks to 20, and a spot with no
    // shorter length to fall back on is dropped with its gap. A channel with a fixed spot length
    // only drops.
    while (left < kPromoMin && !items.empty()) {
      Item& last = items.back();
      int shorter = 0;
      if (options.spotLength == 0)
        for (int seconds : kSpotSeconds)
          if (seconds * kFps < last.length) shorter = seconds * kFps;
      if (shorter > 0) {
        left += last.length - shorter;
        last.length = shorter;
      } else {
        left += last.length + last.before.black;
        items.pop_back();
      }
    }
    // With no spot left the promo stands alone, so its gap turns back into promo time.
    if (items.empty()) {
      left += gap.black;
      gap = Gap{};
    }
    Item promo{left, true, gap};
    // Channels open a break with their own promo as often as they close it with one.
    if (!items.empty() && cues.Chance(0.5)) {
      // The first item never has a gap before it, so when the promo moves to the front its gap
      // passes to the spot that now follows it.
      promo.before = Gap{};
      items.front().before = gap;
      items.insert(items.begin(), promo);
    } else {
      items.push_back(promo);
    }
  }

  int pos = start;
  // Kept as an index, because adding the spot's shots can move the vector.
  size_t leadShot = tl.shots.size();
  if (lead.black > 0) Black(pos, lead.black, ShotKind::BreakBlack, false);
  pos += lead.black;
  // Black frames with sound carry the spots' music on, as a channel that cross-fades does.
  auto soundOn = [&](size_t blackShot, const Shot& from) {
    Shot& black = tl.shots[blackShot];
    black.audio = from.audio;
    black.pitch = from.pitch;
    black.tempo = from.tempo;
    black.loudness = from.loudness;
  };
  // A gap without black frames can still fall silent: over the cut between two spots, or
  // on the first or last frames of the break.
  auto quietEdge = [&](int at, const Gap& gap, GapAt where) {
    // Gaps with black frames are left out: their silence comes from the black shot itself.
    if (gap.black > 0 || !gap.silent) return;
    if (where == GapAt::Lead) Quiet(at, at + cues.Int(4, 10) - 1);
    else if (where == GapAt::Tail) Quiet(at - cues.Int(4, 10), at - 1);
    else {
      // The cut may fall anywhere in the quiet stretch: at frame 100 with 6 frames, 2 of them
      // before, it covers 98 to 103.
      int frames = cues.Int(3, 8), before = cues.Int(0, frames);
      Quiet(at - before, at + frames - before - 1);
    }
  };
  quietEdge(pos, lead, GapAt::Lead);
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    size_t gapShot = tl.shots.size();
    if (i > 0) {
      if (item.before.black > 0) Black(pos, item.before.black, ShotKind::BreakBlack, false);
      quietEdge(pos, item.before, GapAt::Inner);
      pos += item.before.black;
    }
    Spot(pos, item.length);
    // The lead black has no spot before it, so it borrows the sound of the first shot that
    // follows; inner and tail blacks continue the shot before them.
    if (i == 0 && lead.black > 0 && !lead.silent) soundOn(leadShot, tl.shots[gapShot]);
    if (i > 0 && item.before.black > 0 && !item.before.silent) soundOn(gapShot, tl.shots[gapShot - 1]);
    tl.spots.push_back({pos, pos + item.length - 1, item.promo});
    pos += item.length;
  }
  quietEdge(pos, tail, GapAt::Tail);
  if (tail.black > 0) {
    Black(pos, tail.black, ShotKind::BreakBlack, false);
    if (!tail.silent) soundOn(tl.shots.size() - 1, tl.shots[tl.shots.size() - 2]);
  }
  tl.breaks.emplace_back(start, start + length - 1);
}

// Must run after all breaks are laid out, since black shots that were given music no longer count
// as quiet. The result is sorted, inside the recording and free of overlaps, as Silent needs.
void Planner::CollectSilences() {
  for (const Shot& shot : tl.shots)
    if (shot.audio == AudioKind::Quiet) quiet.emplace_back(shot.first, shot.first + shot.length - 1);
  std::sort(quiet.begin(), quiet.end());
  tl.silences.clear();
  for (auto [first, last] : quiet) {
    first = std::max(first, 0);
    last = std::min(last, tl.frames - 1);
    if (first > last) continue;
    // Ranges that overlap or touch become one: 90 to 95 and 96 to 102 give 90 to 102. Taking the
    // larger end keeps a range that lies inside another from shortening it.
    if (!tl.silences.empty() && first <= tl.silences.back().second + 1)
      tl.silences.back().second = std::max(tl.silences.back().second, last);
    else
      tl.silences.emplace_back(first, last);
  }
}

bool Planner::Plan(std::string* error, std::string* note) {
  int total = std::max(1, Frames(options.minutes * 60));
  tl.frames = total;
  ownPalette = DrawPalette(rng);

  int pre = Frames(options.preroll), post = Frames(options.postroll);
  if (pre + post > total * 2 / 5) {
    // The neighbours never take more than two fifths of the recording.
    double shrink = total * 0.4 / (pre + post);
    pre = static_cast<int>(pre * shrink);
    post = static_cast<int>(post * shrink);
    if (!options.randomProfile) *note += "pre-roll and post-roll shortened to fit; ";
  }

  int breaks = options.breaks;
  // Under two minutes there is no break; otherwise about one per 12 minutes and at least one, so 5
  // minutes get one and 60 get five.
  if (breaks < 0) breaks = options.minutes < 2 ? 0 : std::max(1, static_cast<int>(std::lround(options.minutes / 12)));

  std::vector<int> breakLengths;
  if (breaks > 0) {
    int minProgramme = std::max(kEdgeBlockMin, pre) + std::max(kEdgeBlockMin, post) + (breaks - 1) * kInnerBlockMin;
    // The longest equal share for each break that still leaves every block its minimum. It goes
    // negative when the minimums alone exceed the recording, and the test below catches that too.
    int cap = (total - minProgramme) / breaks;
    if (cap < kBreakMin) {
      char buf[200];
      std::snprintf(buf, sizeof buf,
                    "%d break(s) do not fit into %g minute(s): each needs at least 10 s, with 5 s of programme "
                    "before and after and 45 s between breaks",
                    breaks, options.minutes);
      *error = buf;
      return false;
    }
    // Commercials take at most two fifths of the recording.
    cap = std::min(cap, std::max(kBreakMin, total * 2 / 5 / breaks));
    bool shortened = false;
    for (int i = 0; i < breaks; ++i) {
      int length = Frames(rng.Uniform(options.breakMin, options.breakMax));
      if (length > cap) {
        length = cap;
        // A break cut down but still within the requested range is not reported.
        shortened = shortened || length < Frames(options.breakMin);
      }
      breakLengths.push_back(length);
    }
    // Shortening is expected when the length of the breaks was left to the planner.
    if (shortened && (options.breaks >= 0 || options.breakLengthGiven))
      *note += "breaks shortened to fit the recording; ";
  }

  // Share the programme among the blocks around the breaks.
  int blocks = breaks + 1;
  std::vector<int> blockLength(blocks);
  int programme = total;
  for (int b : breakLengths) programme -= b;
  if (breaks == 0) {
    blockLength[0] = total;
  } else {
    std::vector<double> weight(blocks);
    double weights = 0;
    int minimum = 0;
    for (int k = 0; k < blocks; ++k) {
      blockLength[k] = k == 0 ? std::max(kEdgeBlockMin, pre) : k == breaks ? std::max(kEdgeBlockMin, post) : kInnerBlockMin;
      minimum += blockLength[k];
      weight[k] = rng.Uniform(0.5, 1.5);
      weights += weight[k];
    }
    // Not negative, because the cap on the breaks already kept the minimums free.
    int extra = programme - minimum, given = 0;
    for (int k = 0; k < blocks; ++k) {
      // The last block takes what rounding left over, so the shares add up exactly: 100 frames at
      // equal weights give 33, 33 and 34.
      int share = k == breaks ? extra - given : static_cast<int>(extra * weight[k] / weights);
      blockLength[k] += share;
      given += share;
    }
  }

  int pos = 0;
  for (int k = 0; k < blocks; ++k) {
    // Only the first block can hold the programme before and only the last the one after; without
    // breaks a single block holds both.
    int blockPre = k == 0 ? std::min(pre, blockLength[k]) : 0;
    int blockPost = k == blocks - 1 ? std::min(post, blockLength[k] - blockPre) : 0;
    ProgrammeBlock(pos, blockLength[k], blockPre, blockPost, k > 0);
    pos += blockLength[k];
    if (k < breaks) {
      Break(pos, breakLengths[k]);
      pos += breakLengths[k];
    }
  }
  // Checks that each shot begins where the one before it ended. ShotAt depends on this, as it
  // looks only at where shots start.
  bool covered = !tl.shots.empty() && tl.shots.front().first == 0;
  for (size_t i = 1; covered && i < tl.shots.size(); ++i)
    covered = tl.shots[i].first == tl.shots[i - 1].first + tl.shots[i - 1].length && tl.shots[i].length > 0;
  if (pos != total || !covered || tl.shots.back().first + tl.shots.back().length != total) {
    *error = "internal error: the plan does not cover the recording";
    return false;
  }
  CollectSilences();
  return true;
}

}  // namespace

// Finds the first shot that starts later and steps back one: with starts 0, 50 and 120, frame 50
// gives the second shot. The frame must not be negative and the list not empty; a frame past the
// end gives the last shot.
const Shot& Timeline::ShotAt(int frame) const {
  auto it = std::upper_bound(shots.begin(), shots.end(), frame, [](int f, const Shot& s) { return f < s.first; });
  return *(it - 1);
}

bool Timeline::Silent(int frame) const {
  auto it = std::upper_bound(silences.begin(), silences.end(), frame,
                             [](int f, const std::pair<int, int>& s) { return f < s.first; });
  // Only the last range that starts at or before the frame can contain it, since ranges do not
  // overlap. Before the first range there is none to step back to.
  return it != silences.begin() && frame <= (it - 1)->second;
}

// Both texture counts must be at least 1, since looks draw an index from 0 to count - 1. On false
// the timeline may hold a partial plan, and error tells why; note collects adjustments made to
// fit.
bool BuildTimeline(const SynthOptions& options, int width, int height, int textures, int chromas,
                   Timeline* timeline, std::string* error, std::string* note) {
  Planner planner(options, width, height, textures, chromas, timeline);
  return planner.Plan(error, note);
}
