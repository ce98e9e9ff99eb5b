// Placeholder: this stage does nothing yet.
#include "decision/ShotFrequency.h"

void AnalyzeShotFrequency(RecordingAnalyzer&) {}
