/*
 * Turns argv into a CommandLine in two steps. A getopt_long scan first stores each option by its
 * code and stops at the first mistake; what remains of argv becomes the inputs. Then the options
 * and inputs are judged together: whether this is a plain call, whether a last folder is really
 * the output folder, and which options allow only one recording. That order matters, since the
 * folder must leave the inputs before they are counted.
 */
#include "app/CommandLine.h"

#include <getopt.h>

#include <charconv>
#include <filesystem>
#include <system_error>

const char* const kVersionText = "vantrel 0.2 alpha";

namespace {

// Codes of the long options without a short form.
enum : int {
  // Starts above every character code, so that no long option collides with 'h', 'o', 'q' or ':'.
  // The error branch also relies on 256 as the border.
  kVersion = 256,
  kIni,
  kClassifiers,
  kThreads,
  kProgress,
  kEdl,
  kChapters,
  kFrameList,
  kTimeline,
  kExitFound,
  kKeepSourceScript,
  kOutputName,
  kIgnored,  // Comskip options that change nothing here
};

// With a null flag pointer getopt_long returns the last field as the code, so spellings with the
// same code share one case below. The row of zeros ends the table and must stay last.
const option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"output-dir", required_argument, nullptr, 'o'},
    {"output", required_argument, nullptr, 'o'},
    {"output-filename", required_argument, nullptr, kOutputName},
    {"ini", required_argument, nullptr, kIni},
    {"classifiers", required_argument, nullptr, kClassifiers},
    {"threads", required_argument, nullptr, kThreads},
    {"quiet", no_argument, nullptr, 'q'},
    {"progress", no_argument, nullptr, kProgress},
    {"edl", no_argument, nullptr, kEdl},
    {"chapters", no_argument, nullptr, kChapters},
    {"frame-list", no_argument, nullptr, kFrameList},
    {"timeline", required_argument, nullptr, kTimeline},
    {"exit-found", no_argument, nullptr, kExitFound},
    {"keep-source-script", no_argument, nullptr, kKeepSourceScript},
    {"hwassist", no_argument, nullptr, kIgnored},
    {"verbose", optional_argument, nullptr, kIgnored},
    {nullptr, 0, nullptr, 0},
};

// Accepts a whole decimal number from 0 to 256 and leaves *threads alone otherwise. "8x" fails
// because rest stops at the x, "" and "+4" because from_chars finds no number, and "-1" by the
// range test.
bool ParseThreads(const char* text, int* threads) {
  const char* end = text + std::char_traits<char>::length(text);
  int value = -1;
  const auto [rest, error] = std::from_chars(text, end, value);
  if (error != std::errc() || rest != end || value < 0 || value > 256) return false;
  *threads = value;
  return true;
}

// The error_code overload returns false for a path that is missing or cannot be examined, where
// the other one could throw.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error) {
  *line = CommandLine();
  // "--" yields no code, so "vantrel -- -x.ts" remains a plain call.
  bool anyOption = false;
  opterr = 0;  // the messages below name the option and say where the list is
  optind = 0;  // a full restart of getopt's scan
  for (;;) {
    // The leading ':' makes a missing value return ':' instead of '?', which gives it its own
    // message. GNU getopt also moves the inputs behind the options in argv, unless POSIXLY_CORRECT
    // is set, so options may follow a recording.
    const int code = getopt_long(argc, argv, ":ho:q", kOptions, nullptr);
    if (code == -1) break;
    anyOption = true;
    // optind already points past the argument just read, so the one before it is what the user
    // typed.
    const char* given = optind - 1 >= 1 && optind - 1 < argc ? argv[optind - 1] : "";
    switch (code) {
      case 'h': line->help = true; break;
      case kVersion: line->version = true; break;
      case 'o': line->outputDir = optarg; break;
      case kOutputName: line->outputName = optarg; break;
      case kIni: line->settingsFile = optarg; break;
      case kClassifiers: line->classifierDir = optarg; break;
      case kThreads:
        if (!ParseThreads(optarg, &line->threads)) {
          *error = std::string("--threads takes a number from 0 to 256, not \"") + optarg + "\"";
          return false;
        }
        break;
      case 'q': line->quiet = true; break;
      case kProgress: line->progress = true; break;
      case kEdl: line->edl = true; break;
      case kChapters: line->chapters = true; break;
      case kFrameList: line->frameList = true; break;
      case kTimeline: line->timeline = optarg; break;
      case kExitFound: line->exitFound = true; break;
      case kKeepSourceScript: line->keepSourceScript = true; break;
      // Changes no field, yet anyOption is set, so even --hwassist alone makes an option call.
      case kIgnored: break;
      case ':':
        *error = std::string("the option ") + given + " needs a value";
        return false;
      default: {
        // An unknown option, or a long option given a value it does not take.
        const std::string name = optopt > 0 && optopt < 256 ? std::string("-") + char(optopt) : std::string(given);
        *error = (optopt >= 256 ? "the option " + name + " takes no value" : "unknown option " + name) +
                 " (vantrel --help lists the options)";
        return false;
      }
    }
  }
  for (int i = optind; i < argc; ++i) line->inputs.push_back(argv[i]);
  line->plainCall = !anyOption && line->inputs.size() <= 1;
  // Leaves before the checks on inputs, so --help needs no recording. A mistake found during the
  // scan has already returned false.
  if (line->help || line->version) return true;
  // Comskip's form "comskip [options] recording [output folder]": a last argument that is a
  // folder, after a recording, is the output folder when none was named.
  if (line->inputs.size() == 2 && line->outputDir.empty() && IsFolder(line->inputs[1])) {
    // Done before the counts below, so "--timeline t.png a.ts out" with a folder out passes as one
    // recording.
    line->outputDir = line->inputs[1];
    line->inputs.pop_back();
    line->plainCall = false;
  }
  if (!line->timeline.empty() && line->inputs.size() > 1) {
    *error = "--timeline names one picture, so it takes one recording (writeTimeline=1 makes one for each)";
    return false;
  }
  if (!line->outputName.empty() && line->inputs.size() > 1) {
    *error = "--output-filename names the outputs of one recording; it cannot be used with several";
    return false;
  }
  // Only a plain call may have no input: "vantrel" passes with inputs empty, "vantrel --edl" ends
  // here.
  if (!line->plainCall && line->inputs.empty()) {
    *error = "no recording given (vantrel --help shows how to call it)";
    return false;
  }
  return true;
}

// The raw string is returned as it stands, line breaks included. Nothing ties it to kOptions or to
// the limits in ParseThreads, so a change there has to be repeated here by hand.
std::string UsageText() {
  return R"(usage: vantrel [options] [recording ...]

Finds the commercial breaks in TV recordings (MPEG-TS, MP4, MKV, AVI, or an AviSynth
script) and writes them as frame numbers, scripts, edit lists and chapters.

Without options, "vantrel [recording]" opens the recording (./source.avs when none is
given) through a source.avs beside it and writes result.txt and Result.avs there, reading
./vantrel.ini. With any option, or several recordings, each recording gets its own files in
the output folder: <name>.result.txt, <name>.Result.avs and the files switched on below, and
the source script is private to the run.

options:
  -h, --help                 this text
      --version              the version
  -o, --output-dir DIR       folder for the outputs (default: beside each recording, or the
                             working folder when that cannot be written)
      --ini FILE             settings file instead of ./vantrel.ini
      --classifiers DIR      folder of logo.clf and nologo.clf (default: the working folder,
                             then $XDG_DATA_HOME/vantrel, then the installation's share/vantrel)
      --threads N            worker threads, 0 (one per core) to 256; overrides the settings
  -q, --quiet                nothing on standard output; errors still go to standard error
      --progress             the status line on standard error also when it is no terminal
      --edl                  also write <name>.edl (Kodi edit list, seconds)
      --chapters             also write <name>.ffmeta (FFmpeg chapters)
      --frame-list           also write <name>.txt (Comskip's frame list)
      --timeline FILE.png    a picture of the analysis along the time axis
                             (writeTimeline=1 writes <name>.timeline.png for each recording)
      --exit-found           exit 0 when breaks were found and 1 when none were, as Comskip
      --keep-source-script   keep the private source script and print where it is
  --                         the end of the options

Comskip spellings: --output=DIR (as -o), --output-filename=NAME (the base name of the
outputs), --ini=FILE, --quiet, --threads=N; --hwassist and --verbose[=N] are accepted and
change nothing. "vantrel recording DIR" with an existing folder DIR writes into DIR, as
Comskip does.

exit status: 0 done, 1 a recording could not be opened or its results not written,
2 classifier files missing or not well formed, 64 a mistake on the command line; with
--exit-found, 1 also when no break was found.
)";
}
