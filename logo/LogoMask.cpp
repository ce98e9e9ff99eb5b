// Placeholder: this stage does nothing yet.
#include "logo/LogoMask.h"

void ExtractLogoMask(RecordingAnalyzer&) {}
