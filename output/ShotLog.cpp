// Placeholder: this stage does nothing yet.
#include "output/ShotLog.h"

void WriteShotLog(RecordingAnalyzer&) {}
