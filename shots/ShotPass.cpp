// Placeholder: this stage does nothing yet.
#include "shots/ShotPass.h"

void DetectShotsAndBlackFrames(RecordingAnalyzer&) {}
