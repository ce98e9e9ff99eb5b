/*
 * Loads the two logo classifiers from the working folder, stopping at the first that fails and
 * printing its name with the loader's reason, if any.
 */
#include "app/RecordingAnalyzer.h"

#include <cstdio>

#include "shots/BlockHistograms.h"

RecordingAnalyzer::RecordingAnalyzer() = default;
RecordingAnalyzer::~RecordingAnalyzer() = default;

static bool LoadOne(ShotClassifier& classifier, const char* path, const char* name) {
  if (classifier.Load(path)) return true;
  std::printf("can't read %s\n", name);
  if (!classifier.LastError().empty()) std::printf("%s\n", classifier.LastError().c_str());
  return false;
}

// A failure returns before logoPresent is set, even when logo.clf has already loaded.
bool RecordingAnalyzer::LoadClassifiers() {
  if (!LoadOne(logoClassifier, "./logo.clf", "logo.clf")) return false;
  if (!LoadOne(noLogoClassifier, "./nologo.clf", "nologo.clf")) return false;
  logoPresent = true;
  return true;
}
