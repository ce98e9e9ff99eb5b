#pragma once
// Writes the planned programme parts of a recording into a new file by stream copy, with
// the re-encoded frames of a frame-exact cut put in their places.
#include <string>

#include "tools/vantrel-cut/CutPlan.h"
#include "tools/vantrel-cut/Layout.h"

// Where the cut goes: the path FFmpeg writes to, and the name messages give it.
struct CutOutput {
  std::string path;
  std::string name;
};

// Writes to `output` with the muxer `muxer` (a libavformat short name). The video stream,
// every audio stream and every subtitle stream are kept; each stream's packets are taken by
// the part their time falls into and shifted by that part's shift. False with a reason.
bool WriteCut(const std::string& inputPath, const CutOutput& output, const char* muxer,
              const VideoLayout& layout, const CutPlan& plan, std::string* error);

// The muxer for a cut of `inputPath` written to `outputPath`: the one the output's extension
// names, else the input's own container. Null with a reason when there is none.
const char* ChooseMuxer(const std::string& inputPath, const std::string& outputPath, std::string* error);
