/*
 * Prepares the run's shared context: it copies the source's length and rate into fields and loads
 * the two classifiers, with a short message on stdout and details on stderr when that fails.
 */
#include "core/RecordingAnalyzer.h"

#include <cstdio>

#include "core/DataFiles.h"

RecordingAnalyzer::RecordingAnalyzer() = default;
RecordingAnalyzer::~RecordingAnalyzer() = default;

void RecordingAnalyzer::NoteSourceClock() {
  frameCount = source->GetFrameCount();
  clock = {source->GetRate(), source->GetScale()};
}

static bool LoadOne(ShotClassifier& classifier, const char* path, const char* name) {
  if (classifier.Load(path)) return true;
  std::printf("can't read %s\n", name);
  if (!classifier.LastError().empty()) std::fprintf(stderr, "%s\n", classifier.LastError().c_str());
  return false;
}

bool RecordingAnalyzer::LoadClassifiers(const std::vector<std::string>& folders) {
  // Both files come from the first folder that holds either, so a run never pairs
  // classifiers of two different trainings.
  std::string folder;
  for (const std::string& candidate : folders) {
    // Folders are asked about one at a time, so one holding just nologo.clf ends the search, and
    // logo.clf is then tried there instead of in a later folder.
    if (!FindDataFolder({candidate}, "logo.clf").empty() || !FindDataFolder({candidate}, "nologo.clf").empty()) {
      folder = candidate;
      break;
    }
  }
  if (folder.empty()) {
    std::printf("can't read logo.clf\n");
    std::fprintf(stderr, "vantrel: logo.clf and nologo.clf are in none of these folders: %s\n",
                 JoinFolders(folders).c_str());
    return false;
  }
  if (!LoadOne(logoClassifier, (folder + "logo.clf").c_str(), "logo.clf")) return false;
  if (!LoadOne(noLogoClassifier, (folder + "nologo.clf").c_str(), "nologo.clf")) return false;
  // Set once both have loaded; an earlier return leaves the flag as it was.
  logoPresent = true;
  return true;
}
