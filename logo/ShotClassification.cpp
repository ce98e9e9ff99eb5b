// Placeholder: this stage does nothing yet.
#include "logo/ShotClassification.h"

void ClassifyShots(RecordingAnalyzer&) {}
