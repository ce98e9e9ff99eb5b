#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "logo/BoostTrainer.h"
#include "core/ShotRecord.h"

// Chooses how a classifier is trained by what matters in the end: the commercial frames of
// the result, after the shot decisions have been merged into intervals. Recordings are left
// out in turn (cross-validation by recording); each candidate training is scored on the
// recordings it has not seen, at a range of decision biases.

// One recording's shots as one of the classifiers sees them.
struct RecordingSamples {
  std::string name;
  std::vector<TrainingSample> samples;  // in shot order; weight = shot length
  std::vector<ShotRecord> shots;        // position and length of each sample's shot
  int frameCount = 0;
  std::vector<std::pair<int, int>> breaks;  // true breaks, 0-based and inclusive
  // Runs of black and of silent frames, which the reported boundaries snap to, and the
  // snapping radius in frames.
  std::vector<std::pair<int32_t, int32_t>> blackRuns, silentRuns;
  int32_t snapRadius = 38;
  // Whether a run with the default settings decides this recording with this classifier (the
  // no-logo classifier also sees, in training, the recordings whose logo is usable). The
  // choice weighs the figures over these recordings as much as those over all.
  bool served = true;
};

// One way to train: how much more a programme frame counts than a commercial frame, and the
// boosting step size and length.
struct TrainingRecipe {
  double programmeCost = 1.0;
  double shrinkage = 1.0;
  int rounds = 60;
  // Features the voters may test (1-based); empty means those of the base options.
  std::vector<int> features;
  const char* featuresName = "all";
  int maxTests = 2;  // tests per voter
};

struct Selection {
  TrainingRecipe recipe;
  // The decision threshold as a share of the voters' total weight: a shot is commercial when
  // its vote is above biasShare * total weight.
  double biasShare = 0.0;
  double pooledF1 = 0.0;   // frame-level F1 over all held-out recordings together
  double meanF1 = 0.0;     // mean of the F1 of each held-out recording with a break
  double tailF1 = 0.0;     // mean F1 of the worst tenth of those recordings (at least one)
  double worstF1 = 0.0;    // lowest F1 of a held-out recording with a break
  double shotError = 0.0;  // share of shot frames misclassified, held out
  double servedPooledF1 = 0.0, servedMeanF1 = 0.0;  // the same over the served recordings
  std::vector<double> recordingF1;  // per recording (1 for one without a break and no finding)
};

// Cross-validates every recipe with up to `folds` folds (recordings dealt round-robin) and
// returns the best recipe and bias; prints one line per recipe to `report` when given, and
// with `verbose` the recordings on which the recipe does worst. The trainings run on
// `threads` threads (0: one per core).
Selection SelectTraining(const std::vector<RecordingSamples>& recordings, const BoostOptions& base,
                         const std::vector<TrainingRecipe>& recipes, int folds, std::FILE* report,
                         bool verbose = false, unsigned threads = 0);

// Trains on every recording with the selected recipe; the bias becomes a last voter without
// tests (it always votes, with a negative weight).
std::vector<WeakClassifier> TrainSelected(const std::vector<RecordingSamples>& recordings, const BoostOptions& base,
                                          const Selection& selection);
