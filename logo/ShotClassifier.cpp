// Placeholder until the classifier loader lands.
#include "logo/ShotClassifier.h"

bool ShotClassifier::Load(const char*) { lastError = "not implemented"; return false; }
bool ShotClassifier::Evaluate(const double*) const { return false; }
int ShotClassifier::EvaluateWeak(const WeakClassifier&, const double*) { return -1; }
