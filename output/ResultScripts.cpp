// Placeholder: this stage does nothing yet.
#include "output/ResultScripts.h"

void WriteScripts(RecordingAnalyzer&) {}
