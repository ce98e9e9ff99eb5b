#pragma once
// The loudness of a recording's first audio stream, measured once per video frame.
//
// Level convention: the mean square of all samples of all channels that fall into a video
// frame's display interval, with samples scaled to [-1, 1], as 10·log10 of it. A full-scale
// square wave is 0 dBFS, a full-scale sine -3 dBFS. Digital silence and frames without any
// audio get kAudioFloorDb, never -inf or NaN.
//
// Alignment is local: each decoded audio frame is placed by the difference of its timestamp
// to that of a nearby video picture whose frame number the index gives, not by one offset for
// the whole file, so the levels follow the pictures through splices, timestamp jumps, 33-bit
// wraps and lost packets.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MediaIndex;

// Level given to frames with digital silence or no audio at all.
constexpr float kAudioFloorDb = -100.0f;
// A frame at or below this level is silent. Measured per 40 ms: the synthesizer's silent
// frames (gaps between spots, programme pauses) hold room tone at -80 to -84 dBFS, while the
// room tone under all its other sound lies at -64 to -66; the room noise of real camera
// recordings with speech (the AAC samples of forensics-samples-files) never falls below -50,
// their speech lies at -10 to -40. Broadcast gaps are mostly digital silence, at the floor.
// -72 lies 6 dB or more from both sides.
constexpr float kSilenceDb = -72.0f;

struct AudioLevels {
  std::vector<float> loudness;  // dBFS per frame of the index
  std::vector<uint8_t> silent;  // 1: measured audio at or below kSilenceDb
  std::string codec;            // the decoder's name, for messages
  int readers = 0;              // readers that measured it, side by side
};

enum class AudioOutcome {
  Measured,     // levels hold one entry per frame
  NoAudio,      // the file has no audio stream
  Undecodable,  // there is one, but no decoder opens it or no packet of it decodes
  Failed,       // the file could not be read at all
};

// Decodes the first audio stream of `path` (the file `index` describes) and measures it. On
// any outcome but Measured, levels is left empty and *why says what happened in a few words.
// Damaged audio packets are skipped; frames they would have covered get the floor and do not
// count as silent (nothing was measured there).
//
// A transport stream is cut at byte positions into `parts` ranges (0: one per 32 MiB, at most
// 3) that threads decode side by side, each starting a little early so that its decoder has
// settled when its range begins; the levels are those of one reader to within rounding. Other
// containers are read by one.
//
// Readers of a transport stream see only the audio PID's packets and the tables (dropOtherPids),
// through TsPidFilter; the levels are those of readers of the whole file, bit for bit.
//
// onDecoding, when given, is called once, from whichever reader gets there first, when the
// first audio frame has been decoded: from then on the outcome is Measured.
//
// hurry, when given, lets the caller speed up a measurement under way: a transport stream is
// then read by one reader (unless parts says otherwise), and once *hurry is set to n > 1 that
// reader hands what is left of its range, cut in up to n ranges, to new readers side by side.
// (One reader crowds the cores least while other work keeps them busy; more finish sooner on
// idle cores.)
AudioOutcome MeasureAudioLevels(const std::string& path, const MediaIndex& index, AudioLevels* levels,
                                std::string* why, int parts = 0, const std::function<void()>& onDecoding = {},
                                bool dropOtherPids = true, const std::atomic<int>* hurry = nullptr);

// Placing audio on the video frames of an index: the fractional frame position of the instant
// with timestamp `pts` (in the video stream's time base) of a packet found at byte position
// `pos` in the file, or NaN when no picture near it has a usable timestamp.
class AudioFramePlacer {
 public:
  // byteLocal: find the reference picture among those stored near `pos` in the file and take
  // timestamp differences modulo 2^33 (MPEG-TS, whose timestamps wrap and jump at splices);
  // otherwise the picture with the nearest timestamp in the whole file.
  AudioFramePlacer(const MediaIndex& index, double frameTicks, bool byteLocal);
  double Place(int64_t pos, int64_t pts) const;

 private:
  const MediaIndex& index;
  double frameTicks;  // one frame's duration in the video stream's time base
  bool byteLocal;
  std::vector<int32_t> byPos;  // frames with a position and a timestamp, by position
  std::vector<int64_t> posByPos, ptsByPos;  // their positions and timestamps, in that order
  std::vector<int32_t> byPts;  // the same, by timestamp
};

// The difference a - b of two 33-bit timestamps, in (-2^32, 2^32].
int64_t WrappedPtsDifference(int64_t a, int64_t b);

// The sum of the squares of n float samples, each clamped to [-1, 1] (a decoder's float
// output is unbounded) and NaN counted as zero (damaged input). Sample i goes to the partial
// sum i % 4 and the four are added as (0 + 1) + (2 + 3): FloatSquares gives the bits of the
// scalar reference with vector instructions where the processor has them.
double FloatSquaresScalar(const float* v, size_t n);
double FloatSquares(const float* v, size_t n);
// Every version this processor runs, the scalar reference first and FloatSquares's last.
using FloatSquaresFn = double (*)(const float*, size_t);
std::vector<FloatSquaresFn> FloatSquaresVariants();

// Decibels of a mean square (floor for zero or less).
float MeanSquareToDb(double meanSquare);
