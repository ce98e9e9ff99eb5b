// Placeholder: this stage does nothing yet.
#include "decision/CommercialIntervals.h"

void WriteResult(RecordingAnalyzer&) {}
