/*
 * Turns the command line into a SynthOptions and prints settings back as options. One table holds
 * each option's name, value word, help and the function that checks and stores its value; the
 * shared parser's table, the passes that apply values and the usage text are all derived from it.
 * The parser first splits the arguments into options and raw text, then the values are applied
 * once, or twice with a random profile, whose knobs can be drawn only when the seed is known.
 * Checks between options follow, and the caller's options are written only when all of them pass.
 */
#include "tools/vantrel-synth/SynthOptions.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <string_view>

#include "tools/common/MessageText.h"
#include "tools/common/OutputFile.h"
#include "tools/common/ToolOptions.h"
#include "tools/vantrel-synth/SynthRandom.h"

namespace {

using Apply = std::function<bool(SynthOptions&, std::string_view, std::string*)>;

// The texts are held as plain pointers, so they must outlive the table; string literals do.
struct OptionEntry {
  const char* name;   // "--out"
  const char* value;  // what the value is called ("FILE.ts"); nullptr: a switch without a value
  const char* help;
  // Checks the text and stores it in the options. On false it has written a phrase that completes
  // "expected ...", such as "a file name". Switches ignore the text and return true.
  Apply apply;
};

// Reads a number within lo to hi, both included, and leaves *out alone on failure. The whole text
// must be used up, so "5x" fails, as do a leading space or plus sign, and the decimal sign is a
// point in any locale.
bool ParseDouble(std::string_view text, double lo, double hi, double* out, std::string* error) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The range test is written as a negated "inside" because from_chars accepts "nan": every
  // comparison with it is false, so it is refused here, while `value < lo || value > hi` would let
  // it through.
  if (ec != std::errc() || end != text.data() + text.size() || !(value >= lo && value <= hi)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "a number from %g to %g", lo, hi);
    *error = buf;
    return false;
  }
  *out = value;
  return true;
}

// Makes the apply function for a plain numeric option. The member pointer and limits are captured
// by value, since the function lives on in the static table after this call has returned.
Apply Number(double SynthOptions::*field, double lo, double hi) {
  return [=](SynthOptions& o, std::string_view v, std::string* e) {
    return ParseDouble(v, lo, hi, &(o.*field), e);
  };
}

// Like Number, with limits of 10 s to an hour, but it also records that the user gave a length.
// DrawRandomKnobs leaves that flag alone, so a drawn length can be told from a given one.
Apply BreakLength(double SynthOptions::*field) {
  return [=](SynthOptions& o, std::string_view v, std::string* e) {
    o.breakLengthGiven = true;
    return ParseDouble(v, 10, 3600, &(o.*field), e);
  };
}

// Makes the apply function for an option with a fixed set of words. Matching is exact, including
// case.
template <typename E>
Apply Choice(E SynthOptions::*field, std::initializer_list<std::pair<const char*, E>> choices) {
  // The choices are copied because the array behind an initializer_list dies with the calling
  // expression, long before the returned function is first run.
  std::vector<std::pair<std::string, E>> table;
  for (const auto& c : choices) table.emplace_back(c.first, c.second);
  return [=](SynthOptions& o, std::string_view v, std::string* e) {
    std::string names;
    for (const auto& [name, value] : table) {
      if (v == name) {
        o.*field = value;
        return true;
      }
      // The list for the message grows during the search, so it is complete just when no word
      // matched, giving for instance "one of sd|hd".
      names += (names.empty() ? "" : "|") + name;
    }
    *e = "one of " + names;
    return false;
  };
}

// Built on the first call and constant from then on. The order of entries counts twice: it is the
// order of the help text, and ParserTable copies it so that a position in one table is valid in
// the other.
const std::vector<OptionEntry>& Options() {
  static const std::vector<OptionEntry> table = {
      {"--out", "FILE.ts", "the recording to write (required unless --dry-run)",
       [](SynthOptions& o, std::string_view v, std::string* e) {
         if (v.empty()) *e = "a file name";
         o.out = v;
         return !v.empty();
       }},
      {"--truth", "FILE", "the break list to write (default: --out with the extension .truth)",
       [](SynthOptions& o, std::string_view v, std::string* e) {
         if (v.empty()) *e = "a file name";
         o.truth = v;
         return !v.empty();
       }},
      {"--shots", "FILE",
       "also write every shot as a line \"first - last kind\" (kind: programme, neighbour, spot, "
       "break-black or dip-black, followed by \" logo\" when the logo shows)",
       [](SynthOptions& o, std::string_view v, std::string* e) {
         if (v.empty()) *e = "a file name";
         o.shots = v;
         return !v.empty();
       }},
      {"--logo-mask", "FILE",
       "also write the drawn logo as a greyscale PGM picture of the frame's size holding its opacity "
       "(all 0 without a logo)",
       [](SynthOptions& o, std::string_view v, std::string* e) {
         if (v.empty()) *e = "a file name";
         o.logoMask = v;
         return !v.empty();
       }},
      {"--dry-run", nullptr,
       "plan the recording and print its breaks, their spots (\"spot: first - last\", or \"promo: ...\" "
       "for a filler of no standard length) and every run of near-silent frames (\"silence: first - "
       "last\"), but write no file",
       [](SynthOptions& o, std::string_view, std::string*) { return o.dryRun = true, true; }},
      {"--seed", "N", "seed of every random choice (default 1)",
       [](SynthOptions& o, std::string_view v, std::string* e) {
         // from_chars refuses a minus sign for an unsigned type and reports a number too large for
         // it, so neither wraps round to some other seed. A fraction or exponent is left unread
         // and fails the end test.
         auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.seed);
         if (ec != std::errc() || end != v.data() + v.size()) {
           *e = "a whole number from 0 to 18446744073709551615";
           return false;
         }
         return true;
       }},
      {"--minutes", "M", "length of the recording in minutes, may be fractional (default 5)",
       Number(&SynthOptions::minutes, 1.0 / 60.0, 24 * 60)},
      {"--format", "sd|hd",
       "sd: 720x576 MPEG-2 with MP2 audio (default); hd: 1920x1080 H.264 with AAC audio",
       Choice(&SynthOptions::format, {{"sd", VideoFormat::Sd}, {"hd", VideoFormat::Hd}})},
      {"--breaks", "N", "number of commercial breaks (default: one per 12 minutes, none in recordings under 2 minutes)",
       [](SynthOptions& o, std::string_view v, std::string* e) {
         // Read as a double and then required to be whole, so "3", "3.0" and "1e2" pass and "2.5"
         // doesn't. The range test runs first and keeps the conversion to int within what an int
         // can hold. The message replaces ParseDouble's, which doesn't mention whole numbers.
         double n = 0;
         if (!ParseDouble(v, 0, 200, &n, e) || n != static_cast<int>(n)) {
           *e = "a whole number from 0 to 200";
           return false;
         }
         o.breaks = static_cast<int>(n);
         return true;
       }},
      {"--break-min", "S", "shortest break in seconds (default 120; shorter when the recording is short)",
       BreakLength(&SynthOptions::breakMin)},
      {"--break-max", "S", "longest break in seconds (default 360)", BreakLength(&SynthOptions::breakMax)},
      {"--photos", "DIR", "use the pictures in DIR (JPEG, PNG, ...) as textures beside procedural ones",
       [](SynthOptions& o, std::string_view v, std::string* e) {
         if (v.empty()) *e = "a folder";
         o.photos = v;
         return !v.empty();
       }},
      {"--profile", "default|random",
       "random: draw the break lengths and every knob below from the seed; options given explicitly still win",
       Choice(&SynthOptions::randomProfile, {{"default", false}, {"random", true}})},
      {"--logo", nullptr, "the channel shows a logo (the default; with --profile random, whatever it drew)",
       [](SynthOptions& o, std::string_view, std::string*) { return o.logo = true, true; }},
      {"--no-logo", nullptr, "the channel shows no logo",
       [](SynthOptions& o, std::string_view, std::string*) { return o.logo = false, true; }},
      {"--logo-corner", "tl|tr|bl|br", "corner of the channel logo (default tl)",
       Choice(&SynthOptions::logoCorner, {{"tl", LogoCorner::TopLeft},
                                          {"tr", LogoCorner::TopRight},
                                          {"bl", LogoCorner::BottomLeft},
                                          {"br", LogoCorner::BottomRight}})},
      {"--logo-size", "F", "logo width as a fraction of the frame width (default 0.08)",
       Number(&SynthOptions::logoSize, 0.02, 0.25)},
      {"--logo-opacity", "F", "logo opacity (default 0.65)", Number(&SynthOptions::logoOpacity, 0.05, 1.0)},
      {"--logo-style", "text|emblem|outline", "look of the logo (default text)",
       Choice(&SynthOptions::logoStyle,
              {{"text", LogoStyle::Text}, {"emblem", LogoStyle::Emblem}, {"outline", LogoStyle::Outline}})},
      {"--logo-fade", "S", "seconds the logo takes to fade in after each break (default 0)",
       Number(&SynthOptions::logoFade, 0, 10)},
      {"--logo-in-spots", nullptr, "the logo stays on during some spots (channel promos)",
       [](SynthOptions& o, std::string_view, std::string*) { return o.logoInSpots = true, true; }},
      {"--logo-box", nullptr, "the logo sits on a semi-transparent box",
       [](SynthOptions& o, std::string_view, std::string*) { return o.logoBox = true, true; }},
      {"--logo-in-picture", nullptr, "with --bars: place the logo inside the picture rather than on the bar",
       [](SynthOptions& o, std::string_view, std::string*) { return o.logoInPicture = true, true; }},
      {"--spot-framing", nullptr, "spots share the programme's framing (--bars)",
       [](SynthOptions& o, std::string_view, std::string*) { return o.spotFraming = true, true; }},
      {"--captions", "F", "fraction of programme shots with a lower-third caption (default 0)",
       Number(&SynthOptions::captions, 0, 1)},
      {"--ticker", nullptr, "a news ticker scrolls along the bottom of the programme",
       [](SynthOptions& o, std::string_view, std::string*) { return o.ticker = true, true; }},
      {"--bars", "letterbox|pillarbox|none", "black bars around the programme picture (default none)",
       Choice(&SynthOptions::bars,
              {{"none", Framing::None}, {"letterbox", Framing::Letterbox}, {"pillarbox", Framing::Pillarbox}})},
      {"--black", "all|mixed|none|edges|start",
       "black frames in breaks: at the edges and between all spots (default), in some gaps only, none, "
       "at the break's two edges only, or one long gap of 1 to 3 s that opens the break",
       Choice(&SynthOptions::black, {{"all", BlackMode::All},
                                     {"mixed", BlackMode::Mixed},
                                     {"none", BlackMode::None},
                                     {"edges", BlackMode::Edges},
                                     {"start", BlackMode::Start}})},
      {"--no-black", nullptr, "the same as --black none",
       [](SynthOptions& o, std::string_view, std::string*) { return o.black = BlackMode::None, true; }},
      {"--black-dips", nullptr, "some programme scenes fade through black frames",
       [](SynthOptions& o, std::string_view, std::string*) { return o.blackDips = true, true; }},
      {"--silence", "black|all|mixed|none",
       "near-silent gaps in breaks, apart from the black frames: silent where black frames are and "
       "nowhere else (default), at the edges and between all spots, in some gaps only, or none (the "
       "sound runs on through black frames, as on channels that cross-fade); a gap without black "
       "falls silent over the last and first few frames of the spots beside it",
       Choice(&SynthOptions::silence, {{"black", SilenceMode::Black},
                                       {"all", SilenceMode::All},
                                       {"mixed", SilenceMode::Mixed},
                                       {"none", SilenceMode::None}})},
      {"--pauses", "F",
       "programme speech pauses: F pauses of 0.3 to 1.5 s of near-silence per minute of speech, "
       "inside the shots, and now and then a scene whose sound alone fades out and in over the cut "
       "(default 0; programme, not break)",
       Number(&SynthOptions::pauses, 0, 30)},
      {"--spot-gain", "DB", "the spots' sound is DB louder than usual (default 0, when they are about 4 dB louder than "
       "programme speech; -4 makes them alike)",
       Number(&SynthOptions::spotGain, -12, 12)},
      {"--spot-length", "S",
       "every spot lasts S seconds (default: 10, 15, 20, 30, 45 or 60, most often 30 and 20); a "
       "promo of another length fills what is left of a break",
       [](SynthOptions& o, std::string_view v, std::string* e) {
         // Same whole-number check as for --breaks. The lower limit of 1 means that 0 can't be
         // given; DescribeKnobs prints a spot length only when it is above 0.
         double n = 0;
         if (!ParseDouble(v, 1, 600, &n, e) || n != static_cast<int>(n)) {
           *e = "a whole number from 1 to 600";
           return false;
         }
         o.spotLength = static_cast<int>(n);
         return true;
       }},
      {"--dark", "F", "fraction of programme scenes that are dark (default 0)", Number(&SynthOptions::dark, 0, 1)},
      {"--fast-cuts", "F", "fraction of programme scenes with fast cuts, 1 for a music show (default 0)",
       Number(&SynthOptions::fastCuts, 0, 1)},
      {"--preroll", "S", "seconds of the preceding programme at the start (default 0)",
       Number(&SynthOptions::preroll, 0, 3600)},
      {"--postroll", "S", "seconds of the following programme at the end (default 0)",
       Number(&SynthOptions::postroll, 0, 3600)},
  };
  return table;
}

// Draws every knob from the seed, for recordings that no two runs of a classifier's
// training see alike.
void DrawRandomKnobs(SynthOptions& o) {
  // The draws share one running stream, so their order is part of the result: adding, removing or
  // moving one changes the later knobs for the same seed. New knobs belong at the end of a stream
  // or in a stream of their own. The constant mixed into the seed keeps this stream apart from the
  // two below.
  SynthRng rng(MixSeed(o.seed, 0x6b6e6f6273ull));
  o.logo = !rng.Chance(0.15);
  // One draw is cut into shares of 40, 40, 10 and 10 %; a draw of 0.85 gives the bottom left. The
  // second stream may replace the corner again.
  double corner = rng.Uniform();
  o.logoCorner = corner < 0.4   ? LogoCorner::TopLeft
                 : corner < 0.8 ? LogoCorner::TopRight
                 : corner < 0.9 ? LogoCorner::BottomLeft
                                : LogoCorner::BottomRight;
  o.logoSize = rng.Uniform(0.05, 0.12);
  o.logoOpacity = rng.Uniform(0.5, 0.8);
  // The cast relies on the styles being numbered from 0 without gaps, as the name list in
  // DescribeKnobs does too.
  o.logoStyle = static_cast<LogoStyle>(rng.Int(0, 2));
  // The length is drawn only when the chance comes up, so the number of draws taken from the
  // stream varies, but it is still fixed by the seed.
  o.logoFade = rng.Chance(0.3) ? rng.Uniform(0.5, 2.0) : 0.0;
  o.logoInSpots = rng.Chance(0.3);
  double bars = rng.Uniform();
  o.bars = bars < 0.6 ? Framing::None : bars < 0.8 ? Framing::Letterbox : Framing::Pillarbox;
  double black = rng.Uniform();
  // Shares of 60, 20 and 20 %. Edges and Start are missing here because the third stream splits
  // them off from All.
  o.black = black < 0.6 ? BlackMode::All : black < 0.8 ? BlackMode::Mixed : BlackMode::None;
  o.blackDips = rng.Chance(0.3);
  o.dark = rng.Chance(0.4) ? rng.Uniform(0.1, 0.5) : 0.0;
  double fast = rng.Uniform();
  // 60 % of recordings have no fast cuts, 30 % have them in 10 to 40 % of the scenes, and 10 % in
  // all scenes, like a music show.
  o.fastCuts = fast < 0.6 ? 0.0 : fast < 0.9 ? rng.Uniform(0.1, 0.4) : 1.0;
  o.preroll = rng.Chance(0.6) ? rng.Uniform(30, 180) : 0.0;
  o.postroll = rng.Chance(0.6) ? rng.Uniform(30, 180) : 0.0;
  o.breakMin = rng.Uniform(60, 150);
  // Drawn as an addition to the shortest break, so the two can't cross: the longest break lies
  // between 60 + 30 = 90 s and 150 + 240 = 390 s.
  o.breakMax = o.breakMin + rng.Uniform(30, 240);

  // Knobs of a television-like picture come from a stream of their own, so the draws above
  // stay what they were.
  SynthRng tv(MixSeed(o.seed, 0x7476206c6f6f6bull));
  // Replaces the opacity drawn above with one from a wider range. The earlier draw has to stay
  // although its value is lost, since dropping it would shift the rest of the first stream.
  o.logoOpacity = tv.Uniform(0.3, 1.0);
  o.logoBox = tv.Chance(0.4);
  o.logoInPicture = tv.Chance(0.5);
  o.spotFraming = tv.Chance(0.5);
  o.captions = tv.Chance(0.5) ? tv.Uniform(0.1, 0.5) : 0.0;
  o.ticker = tv.Chance(0.2);
  // Bugs sit in every corner, not mostly at the top.
  if (tv.Chance(0.3)) o.logoCorner = static_cast<LogoCorner>(tv.Int(0, 3));

  // The cues at break edges, and programme sound that resembles them, from a third stream.
  // Some channels that would black every gap black the break's edges only, or open it with
  // one long gap.
  SynthRng cues(MixSeed(o.seed, 0x6375657320ull));
  // Of the 60 % drawn as All, 30 % change, half of them to each mode: Edges and Start get 9 % each
  // and All keeps 42 %. The other modes skip these draws.
  if (o.black == BlackMode::All && cues.Chance(0.3)) o.black = cues.Chance(0.5) ? BlackMode::Edges : BlackMode::Start;
  double silence = cues.Uniform();
  // Drawn independently of the black mode, so black frames with sound running on, and silent gaps
  // without black, both occur.
  o.silence = silence < 0.4   ? SilenceMode::Black
              : silence < 0.6 ? SilenceMode::All
              : silence < 0.8 ? SilenceMode::Mixed
                              : SilenceMode::None;
  o.pauses = cues.Chance(0.5) ? cues.Uniform(0.5, 4.0) : 0.0;
  // Spots are about 4 dB louder than speech as they are; drawn, from alike to 6 dB louder.
  o.spotGain = cues.Chance(0.6) ? cues.Uniform(-4.0, 2.0) : 0.0;
}

// The table as the shared parser reads it: a switch, or an option that takes a value.
const std::vector<ToolOption>& ParserTable() {
  // One entry per option, in the order of Options(). The given options point into this vector, so
  // it must not change once built. Every option with a value is declared as text, which leaves the
  // checking to the apply functions.
  static const std::vector<ToolOption> table = [] {
    std::vector<ToolOption> options;
    for (const OptionEntry& entry : Options())
      options.push_back({entry.name, nullptr, entry.value ? OptionKind::Text : OptionKind::Flag,
                         entry.value ? entry.value : "value"});
    return options;
  }();
  return table;
}

// Puts the parser's finding into words. The option pointer is read only for a missing value, where
// the message names the kind of value expected.
std::string MistakeMessage(const UsageMistake& mistake) {
  const std::string& word = mistake.word;
  switch (mistake.kind) {
    case UsageMistake::Kind::MissingValue:
      return "option " + word + " needs a value (" + mistake.option->valueWord + ")";
    case UsageMistake::Kind::UnwantedValue: return "option " + word + " takes no value";
    // These kinds share the wording below the switch. They are listed instead of covered by a
    // default so that a compiler's switch warning can point here when a kind is added.
    case UsageMistake::Kind::UnknownOption:
    case UsageMistake::Kind::Operand:
    case UsageMistake::Kind::None: break;
  }
  // Decided by the word's look, not by the kind of mistake: "--foo" is an unknown option, while
  // "-f" or "foo" gets the hint about the two dashes.
  if (word.starts_with("--")) return "unknown option " + Quoted(word);
  return "unexpected argument " + Quoted(word) + " (options start with --)";
}

}  // namespace

// Works on a local copy, so *options changes only when Run is returned. *error is set for Error;
// for Help neither is touched.
ParseOutcome ParseSynthOptions(int argc, char** argv, SynthOptions* options, std::string* error) {
  ToolArguments arguments;
  // Values are checked below, once the profile is known: the parser reads every value as text.
  std::string badNumber;
  switch (ParseToolArguments(argc, argv, ParserTable(), {.positionals = false, .inlineValues = true}, &arguments,
                             &badNumber)) {
    case ArgumentsOutcome::Help: return ParseOutcome::Help;
    case ArgumentsOutcome::Usage: *error = MistakeMessage(arguments.mistake); return ParseOutcome::Error;
    case ArgumentsOutcome::BadValue: *error = badNumber; return ParseOutcome::Error;
    case ArgumentsOutcome::Run: break;
  }
  // Apply once for the seed and the profile, then again over the drawn knobs so that
  // explicit options win.
  SynthOptions result;
  // Take "--dark 0.3 --profile random --seed 7". Round 0 finds the profile and the seed; round 1
  // draws all knobs from seed 7, perhaps with dark at 0, and then sets dark to 0.3 again. The
  // place of --profile and --seed among the arguments therefore doesn't matter. Without the random
  // profile the first round is the whole job.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      if (!result.randomProfile) break;
      // Starts from defaults with just the seed carried over. Assigning it to the result drops
      // everything set in round 0, file names included, and the loop below puts that back.
      SynthOptions drawn;
      drawn.seed = result.seed;
      DrawRandomKnobs(drawn);
      result = drawn;
    }
    for (const GivenOption& given : arguments.given) {
      // The given option is a pointer into ParserTable, so subtracting the table's start yields
      // its index, 2 for the third entry, and the same index finds the matching apply function in
      // Options().
      const OptionEntry& entry = Options()[static_cast<size_t>(given.option - ParserTable().data())];
      std::string expected;
      if (!entry.apply(result, given.text, &expected)) {
        *error = "bad value " + Quoted(given.text) + " for " + entry.name + ": expected " + expected;
        return ParseOutcome::Error;
      }
    }
  }
  // Can be tested only after all options are applied, since --dry-run may stand anywhere on the
  // line.
  if (result.out.empty() && !result.dryRun) {
    *error = "missing --out FILE.ts";
    return ParseOutcome::Error;
  }
  // The clash may involve a length the user never gave: --break-min 300 with a random profile
  // fails when the drawn longest break is 200 s.
  if (result.breakMin > result.breakMax) {
    *error = "--break-min is greater than --break-max";
    return ParseOutcome::Error;
  }
  // Done before the files are compared, so that a derived name is checked like a given one: --out
  // show.truth derives show.truth again and is refused below.
  if (result.truth.empty() && !result.out.empty()) result.truth = TruthPathFor(result.out);
  if (!result.dryRun) {
    // Through a link or another spelling of the path, one file would be renamed over another.
    std::vector<const std::string*> outputs = {&result.out, &result.truth};
    // An empty path means that the file wasn't asked for, so it takes no part; two of them would
    // otherwise count as the same file.
    for (const std::string* path : {&result.shots, &result.logoMask})
      if (!path->empty()) outputs.push_back(path);
    // Compares each pair once, six comparisons when all four files are named.
    for (size_t i = 0; i < outputs.size(); ++i)
      for (size_t j = i + 1; j < outputs.size(); ++j)
        if (SameFileOrPath(*outputs[i], *outputs[j])) {
          *error = "--out, --truth, --shots and --logo-mask must name different files";
          return ParseOutcome::Error;
        }
  }
  *options = result;
  return ParseOutcome::Run;
}

// Swaps the last extension for .truth: "rec/a.b.ts" gives "rec/a.b.truth". A name without an
// extension gets it appended, so "rec.d/show" becomes "rec.d/show.truth".
std::string TruthPathFor(const std::string& out) {
  size_t slash = out.find_last_of('/');
  size_t dot = out.find_last_of('.');
  // A dot before the last slash belongs to a folder, and one that starts the name marks a hidden
  // file; neither begins an extension. Without a slash, npos + 1 wraps to 0, so the last test also
  // catches ".show", which becomes ".show.truth".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
    return out + ".truth";
  return out.substr(0, dot) + ".truth";
}

// Lays out the option list from the table, so a new entry shows up without a change here; only the
// text around the list is fixed.
std::string SynthUsage() {
  std::string text =
      "usage: vantrel-synth --out FILE.ts [options]\n"
      "\n"
      "Writes a synthetic TV recording (MPEG-TS, 25 frames per second, with a stereo 48 kHz\n"
      "audio track) with programme blocks and commercial breaks, and the list of its breaks.\n"
      "The same options and seed always give byte-identical files.\n"
      "\n"
      "options:\n";
  // The help starts at column 30 and ends by column 90, which leaves 60 characters a line.
  constexpr size_t kColumn = 30, kWidth = 90;
  for (const OptionEntry& entry : Options()) {
    // An option shorter than 30 characters is padded and its help begins beside it. A longer one,
    // like --bars with its three words, stands alone and the help begins on the next line, at the
    // same column.
    std::string line = std::string("  ") + entry.name + (entry.value ? std::string(" ") + entry.value : "");
    if (line.size() < kColumn) line.resize(kColumn, ' ');
    else line += "\n" + std::string(kColumn, ' ');
    // Wrap the help at word boundaries below the column.
    std::string_view help = entry.help;
    size_t used = kColumn;
    while (!help.empty()) {
      size_t space = help.find(' ');
      std::string_view word = help.substr(0, space);
      // The 1 is the space before the word: at 84 used, a word of 5 letters just fits and one of 6
      // wraps. Testing for an empty line first keeps a word longer than the whole width from being
      // preceded by a blank line.
      if (used > kColumn && used + 1 + word.size() > kWidth) {
        line += "\n" + std::string(kColumn, ' ');
        used = kColumn;
      } else if (used > kColumn) {
        line += ' ';
        ++used;
      }
      line += word;
      used += word.size();
      // The last word has to end the loop explicitly: npos + 1 is 0, so the plain substr would
      // return the same text again, for ever.
      help = space == std::string_view::npos ? std::string_view() : help.substr(space + 1);
    }
    text += line + "\n";
  }
  // --help is answered by the shared parser and isn't in Options(), so its line is added by hand.
  text +=
      "  --help                      this text\n"
      "\n"
      "The truth file holds one line \"first - last\" per break, in 0-based frame numbers of\n"
      "the video, both inclusive, in increasing order (the form of vantrel's result.txt); it\n"
      "is empty when the recording has no break. A break starts with the first of the black\n"
      "frames that open it, or, when it opens without black, with the first frame of its first\n"
      "spot; it ends with the last of the black frames that close it, or with the last frame of\n"
      "its last spot. Black frames and spots in between belong to it. Channel promos that keep\n"
      "the logo (--logo-in-spots) are spots of the break. Programme scenes that dip to black,\n"
      "fast-cut programme scenes and the neighbouring programmes (--preroll, --postroll) are\n"
      "programme, not break. Silence (--silence, --pauses) never moves a break's edges: silent\n"
      "frames on the first or last frames of a spot belong to it, and programme pauses and\n"
      "scene fades are programme.\n"
      "\n"
      "Exit status: 0 when every file was written, 1 when writing failed, 2 for bad options or\n"
      "breaks that do not fit into the recording.\n";
  return text;
}

// Prints the knobs in the syntax that ParseSynthOptions reads. File names, photos, seed, length,
// format and number of breaks are left out, and numbers are rounded, an opacity of 0.6543 to 0.65,
// so the seed with its profile is what repeats a drawn set exactly.
std::string DescribeKnobs(const SynthOptions& o) {
  // These lists are indexed by the enums' numeric values and must keep their order and length; a
  // new enum value without a name here would read past the end. The names must also match those in
  // Options().
  static const char* corners[] = {"tl", "tr", "bl", "br"};
  static const char* styles[] = {"text", "emblem", "outline"};
  static const char* framings[] = {"none", "letterbox", "pillarbox"};
  static const char* blacks[] = {"all", "mixed", "none", "edges", "start"};
  static const char* silences[] = {"black", "all", "mixed", "none"};
  char spotLength[32] = "";
  // Stays an empty string when no fixed length is set, so the option disappears from the line.
  if (o.spotLength > 0) std::snprintf(spotLength, sizeof spotLength, " --spot-length %d", o.spotLength);
  // snprintf cuts the text at this size instead of overrunning it, so a longer list of knobs needs
  // a larger buffer to be printed whole.
  char buf[768];
  std::snprintf(buf, sizeof buf,
                "%s--logo-corner %s --logo-size %.3f --logo-opacity %.2f --logo-style %s --logo-fade %.2f%s"
                " --bars %s --black %s%s --dark %.2f --fast-cuts %.2f --preroll %.1f --postroll %.1f"
                " --break-min %.1f --break-max %.1f%s%s%s --captions %.2f%s --silence %s --pauses %.2f"
                " --spot-gain %.1f%s",
                o.logo ? "" : "--no-logo ", corners[static_cast<int>(o.logoCorner)], o.logoSize,
                o.logoOpacity, styles[static_cast<int>(o.logoStyle)], o.logoFade,
                o.logoInSpots ? " --logo-in-spots" : "", framings[static_cast<int>(o.bars)],
                blacks[static_cast<int>(o.black)], o.blackDips ? " --black-dips" : "", o.dark, o.fastCuts,
                o.preroll, o.postroll, o.breakMin, o.breakMax, o.logoBox ? " --logo-box" : "",
                o.logoInPicture ? " --logo-in-picture" : "", o.spotFraming ? " --spot-framing" : "", o.captions,
                o.ticker ? " --ticker" : "", silences[static_cast<int>(o.silence)], o.pauses, o.spotGain,
                spotLength);
  return buf;
}
