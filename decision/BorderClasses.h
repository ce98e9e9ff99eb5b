#pragma once

#include "core/BorderInfo.h"
#include "core/StageResults.h"  // BorderClass

struct RecordingAnalyzer;

// Groups consecutive shots of the same framing into border classes with their statistics;
// "./borderclasses" in debug mode. With fewer than 3 shots there are no classes and every
// shot's borderClass stays -1.
void ClassifyBorders(RecordingAnalyzer& analyzer);

// Number of sides (0..4) on which two border records agree: | |a| - |b| | within 3, or
// within 10 when either depth is negative (a side that was not measured reliably).
int CompareBorders(const BorderInfo& a, const BorderInfo& b);
