// Placeholder: the logo is taken as usable.
#include "logo/LogoDecision.h"

bool DecideLogoPresence(RecordingAnalyzer&) { return true; }
