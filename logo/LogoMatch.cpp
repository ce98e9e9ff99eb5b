// Placeholder: this stage does nothing yet.
#include "logo/LogoMatch.h"

void MatchLogo(RecordingAnalyzer&) {}
