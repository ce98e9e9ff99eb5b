// Placeholder: this stage does nothing yet.
#include "decision/Thresholds.h"

void ComputeThresholds(RecordingAnalyzer&) {}
