#pragma once
#include <string>

// Says on standard error how many frames of this run could not be decoded or read, each of
// which the analysis took as the picture before it. Returns false when none of the input's
// frames could be: such a run has nothing to analyse and writes no results.
bool ReportUnreadFrames(const std::string& input);
