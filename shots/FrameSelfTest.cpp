// Placeholder: this stage does nothing yet.
#include "shots/FrameSelfTest.h"

void RunFrameSelfTest(RecordingAnalyzer&) {}
