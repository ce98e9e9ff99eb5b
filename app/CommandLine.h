#pragma once
#include <string>
#include <vector>

// The command line of vantrel, read with getopt_long. A call without any option and with at
// most one input (`vantrel`, `vantrel show.ts`) is the plain call: the program then does
// exactly what it has always done. Every option, and several inputs, make an option call.
// Spellings of Comskip's options that DVR scripts pass (--ini=, --output=,
// --output-filename=, --quiet, --threads=, --hwassist, --verbose) are accepted as well. An
// unknown option is an error, never taken for a file name; "--" ends the options, so that a
// recording named "-x.ts" can still be given.
struct CommandLine {
  bool plainCall = true;
  bool help = false;
  bool version = false;
  std::vector<std::string> inputs;
  std::string outputDir;       // -o, --output-dir, --output; "" beside each recording
  std::string outputName;      // --output-filename: the name the outputs take instead of the recording's
  std::string settingsFile;    // --ini; "" for ./vantrel.ini
  std::string classifierDir;   // --classifiers; "" for the usual folders
  int threads = -1;            // --threads; -1 keeps the settings' value
  bool quiet = false;          // --quiet: nothing on standard output
  bool progress = false;       // --progress: the status line also into files and pipes
  bool edl = false, chapters = false, frameList = false;
  std::string timeline;        // --timeline FILE.png (one recording), "" none
  bool exitFound = false;      // --exit-found: 0 when breaks were found, 1 when none were
  bool keepSourceScript = false;
};

extern const char* const kVersionText;  // "vantrel 0.2 alpha"

// Reads argv into *line. On a mistake returns false with a one-line reason in *error.
bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error);

// The text of --help.
std::string UsageText();
