// Placeholder: this stage does nothing yet.
#include "decision/Borders.h"

void ExtractBorders(RecordingAnalyzer&) {}
