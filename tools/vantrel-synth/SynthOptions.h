#pragma once
// Command-line options of vantrel-synth: what to write and the knobs that shape the
// recording. Every knob has a default; "--profile random" draws them from the seed, and
// knobs given on the command line win over drawn ones.
#include <cstdint>
#include <string>
#include <vector>

enum class VideoFormat { Sd, Hd };
enum class LogoCorner { TopLeft, TopRight, BottomLeft, BottomRight };
enum class LogoStyle { Text, Emblem, Outline };
enum class Framing { None, Letterbox, Pillarbox };
// Where black frames appear in a break: at its edges and between all spots, nowhere, a
// channel habit that varies from gap to gap, at the break's two edges only, or as one long
// gap that opens the break.
enum class BlackMode { All, Mixed, None, Edges, Start };
// Where the sound drops to near-silence in a break: with the black frames (and nowhere
// else), in every gap, in some gaps, or nowhere (the sound runs through black frames).
enum class SilenceMode { Black, All, Mixed, None };

struct SynthOptions {
  std::string out;
  std::string truth;   // empty: out with its extension replaced by ".truth"
  std::string photos;  // folder of pictures used as textures; empty: procedural only
  std::string shots;   // list of every shot to write; empty: none
  std::string logoMask;  // picture of the drawn logo to write (PGM of its opacity); empty: none
  bool dryRun = false;  // plan and report, write no recording
  uint64_t seed = 1;
  double minutes = 5.0;
  VideoFormat format = VideoFormat::Sd;
  int breaks = -1;  // -1: chosen from the length
  double breakMin = 120.0, breakMax = 360.0;  // seconds
  bool breakLengthGiven = false;              // --break-min or --break-max on the command line
  bool randomProfile = false;

  bool logo = true;
  LogoCorner logoCorner = LogoCorner::TopLeft;
  double logoSize = 0.08;  // fraction of the frame width
  double logoOpacity = 0.65;
  LogoStyle logoStyle = LogoStyle::Text;
  double logoFade = 0.0;  // seconds the logo takes to fade in at the start of a block
  bool logoInSpots = false;
  bool logoBox = false;        // the logo sits on a box of its own
  bool logoInPicture = false;  // with bars: the logo is placed in the picture, not on the bar
  Framing bars = Framing::None;
  bool spotFraming = false;  // spots share the programme's framing
  BlackMode black = BlackMode::All;
  bool blackDips = false;  // programme scenes that dip to black
  SilenceMode silence = SilenceMode::Black;
  double pauses = 0.0;     // deep pauses per minute of programme speech (also sound-only scene fades)
  double spotGain = 0.0;   // dB the spots' sound is raised above its usual level
  int spotLength = 0;      // seconds of every spot; 0: broadcast lengths drawn by weight
  double dark = 0.0;       // fraction of programme scenes that are dark
  double fastCuts = 0.0;   // fraction of programme scenes cut fast (1: music show)
  double captions = 0.0;   // fraction of programme shots with a lower-third caption
  bool ticker = false;     // a news ticker scrolls along the bottom during programme
  double preroll = 0.0;    // seconds of the neighbouring programme before ...
  double postroll = 0.0;   // ... and after the recorded one
};

enum class ParseOutcome { Run, Help, Error };

// Parses argv. On Error, *error holds the message (without the program name).
ParseOutcome ParseSynthOptions(int argc, char** argv, SynthOptions* options, std::string* error);
std::string SynthUsage();
// The knobs as command-line options, so that a drawn profile can be repeated by hand.
std::string DescribeKnobs(const SynthOptions& options);
std::string TruthPathFor(const std::string& out);
