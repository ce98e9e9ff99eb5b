#pragma once
#include <string>
#include <vector>

// Frames that could not be decoded or read, and were stood in for by another picture (the one
// before them, or black where there is none), gathered by file from every clip and reader of
// the process: the workers of a run each read through clips of their own, and the run reports
// once for all of them. Safe to use from several threads.
//
// `file` names the file the frames belong to; "" stands for the run's input as a whole (a
// reader that sees only a failed read of its clip).
void NoteStoodInFrame(const std::string& file, int frame, int frameCount);

struct StoodInFrames {
  std::string file;
  int count = 0;  // distinct frames
  int first = -1;
  int frameCount = 0;
};
// One entry per file with stood-in frames, in the order the files were first noted.
std::vector<StoodInFrames> StoodInFrameReport();
void ForgetStoodInFrames();
