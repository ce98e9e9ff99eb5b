#pragma once
#include <vector>

struct RecordingAnalyzer;
struct ShotRecord;
struct BorderClass;
class ShotClassifier;

// Marks every shot as commercial or not with the classifier chosen for the recording.
void ClassifyShots(RecordingAnalyzer& analyzer);

// Fills the classifier's featureVectors with the 18 features of every shot: six of the shot
// itself, six of the previous and six of the next shot (its own at either end). A shot
// without a valid border class (fewer than 3 shots) is measured against one class that
// spans the whole recording.
void BuildFeatureVectors(ShotClassifier& classifier, const std::vector<ShotRecord>& shots,
                         const std::vector<BorderClass>& borderClasses, double kmeanLogoConfidence);
