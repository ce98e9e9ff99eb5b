#pragma once
#include <cstddef>
#include <functional>

#include "core/BorderInfo.h"

struct RecordingAnalyzer;

// The border stage with the borders of shot k's middle frame given by measured(k), asked for
// in shot order (it may wait for a worker): the same progress bar, border classes, usual
// ranges, matches and debug lines.
void ExtractBordersFrom(RecordingAnalyzer& analyzer, const std::function<BorderInfo(size_t shot)>& measured);
