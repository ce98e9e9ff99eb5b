// Placeholder: this stage does nothing yet.
#include "decision/BorderClasses.h"

void ClassifyBorders(RecordingAnalyzer&) {}
