/*
 * Picks the training recipe and decision bias that give the best commercial intervals on
 * recordings the voters were not trained on, then trains the final voters on all of them. Worker
 * threads first train each recipe once per fold and store the held-out votes; after they have
 * joined, a single thread tries a range of biases on those votes without training again. Each bias
 * is scored by the frames of the finished intervals, and the best score of each recipe enters the
 * final choice. The chosen bias ends up as one more voter behind the trained ones.
 */
#include "tools/vantrel-train/ModelSelection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "decision/CommercialIntervals.h"

namespace {

// The training samples of the recordings for which `take` holds, programme shots weighted up.
std::vector<TrainingSample> Pool(const std::vector<RecordingSamples>& recordings, double programmeCost,
                                 const std::vector<char>& take) {
  std::vector<TrainingSample> pool;
  for (size_t r = 0; r < recordings.size(); ++r) {
    if (!take[r]) continue;
    // Copied by value: the weighting must not reach the recordings, which the worker threads
    // share. At a cost of 2, a programme shot of weight 100 counts 200.
    for (TrainingSample s : recordings[r].samples) {
      if (s.label < 0) s.weight *= programmeCost;
      pool.push_back(s);
    }
  }
  return pool;
}

double TotalWeight(const std::vector<WeakClassifier>& voters) {
  double total = 0;
  // Magnitudes, so that voters of opposite sign do not cancel out.
  for (const auto& v : voters) total += std::fabs(v.weight);
  return total;
}

BoostOptions WithRecipe(BoostOptions options, const TrainingRecipe& recipe) {
  options.rounds = recipe.rounds;
  options.shrinkage = recipe.shrinkage;
  options.maxTests = recipe.maxTests;
  // A recipe's own list replaces the base list instead of narrowing it, so it must itself leave
  // out features that the base excludes. An empty list keeps the base's restriction.
  if (!recipe.features.empty()) options.allowedFeatures = recipe.features;
  return options;
}

// The intervals the program would report when the shots with a vote above `bias` are
// commercial.
std::vector<CommercialInterval> Decide(const RecordingSamples& rec, const std::vector<double>& votes, double bias) {
  // Works on a copy, since the same recording is decided again for every recipe and bias. votes[i]
  // belongs to shots[i], which holds because samples and shots are in the same order.
  std::vector<ShotRecord> shots = rec.shots;
  for (size_t i = 0; i < shots.size(); ++i) shots[i].isCommercial = votes[i] > bias;
  std::vector<CommercialInterval> intervals = FindCommercialIntervals(shots, rec.frameCount);
  SnapToRuns(intervals, rec.blackRuns, rec.silentRuns, rec.snapRadius, rec.frameCount);
  return intervals;
}

// The mean of the lowest tenth of `values` (at least one of them); 1 when there are none.
double TailMean(std::vector<double> values) {
  if (values.empty()) return 1.0;
  std::sort(values.begin(), values.end());
  // Rounds down but never to zero: 25 values average the lowest 2, 9 values just the lowest.
  const size_t count = std::max<size_t>(1, values.size() / 10);
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += values[i];
  return sum / double(count);
}

}  // namespace

Selection SelectTraining(const std::vector<RecordingSamples>& recordings, const BoostOptions& base,
                         const std::vector<TrainingRecipe>& recipes, int folds, std::FILE* report,
                         bool verbose, unsigned threadCount) {
  Selection best;
  // With fewer than two recordings nothing can be held out, so the first recipe is returned
  // unscored with bias 0.
  if (recordings.size() < 2 || recipes.empty()) {
    if (!recipes.empty()) best.recipe = recipes.front();
    return best;
  }
  // No more folds than recordings, so each fold holds out at least one and still trains on at
  // least one: 5 folds over 3 recordings become 3.
  folds = std::clamp(folds, 2, int(recordings.size()));
  // votes[recipe][recording][shot]: the held-out vote as a share of the voters' total weight.
  std::vector<std::vector<std::vector<double>>> votes(recipes.size(),
                                                      std::vector<std::vector<double>>(recordings.size()));
  const size_t jobs = recipes.size() * size_t(folds);
  std::atomic<size_t> next{0};
  // The atomic counter hands out each job once; with 5 folds, job 13 is recipe 2, fold 3. No lock
  // is needed for the votes: a job writes only the lists of its recipe's held-out recordings, each
  // recording is held out in exactly one fold, and the outer vectors are already at full size.
  auto work = [&] {
    for (size_t job; (job = next++) < jobs;) {
      const size_t r = job / size_t(folds);
      const int fold = int(job % size_t(folds));
      std::vector<char> train(recordings.size());
      for (size_t k = 0; k < recordings.size(); ++k) train[k] = int(k % size_t(folds)) != fold;
      auto voters = TrainBoosted(Pool(recordings, recipes[r].programmeCost, train), WithRecipe(base, recipes[r]));
      // The floor avoids a division by zero when there are no voters or all weigh 0.
      const double total = std::max(TotalWeight(voters), 1e-12);
      for (size_t k = 0; k < recordings.size(); ++k) {
        if (train[k]) continue;
        auto& out = votes[r][k];
        // Without voters each shot gets -1, below the lowest bias tried, and so counts as
        // programme.
        for (const auto& s : recordings[k].samples)
          out.push_back(voters.empty() ? -1.0 : VoteSum(voters, s.features) / total);
      }
    }
  };
  std::vector<std::jthread> threads;
  // hardware_concurrency may return 0, which the clamp raises to 1; threads beyond the number of
  // jobs would have nothing to do.
  const unsigned count =
      std::clamp<unsigned>(threadCount > 0 ? threadCount : std::thread::hardware_concurrency(), 1, unsigned(jobs));
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(work);
  // Destroying the jthreads joins them. The votes may not be read before this point.
  threads.clear();

  std::vector<std::pair<double, Selection>> scored;
  for (size_t r = 0; r < recipes.size(); ++r) {
    Selection here;
    double hereObjective = -1;
    // Biases from -0.05 to 0.30 of the total weight.
    for (int step = -5; step <= 30; ++step) {
      const double bias = 0.01 * step;
      FrameCounts pooled, servedPooled;
      double sum = 0, worst = 1, wrong = 0, frames = 0, servedSum = 0;
      int withBreak = 0, servedWithBreak = 0, served = 0;
      std::vector<double> perRecording, perRecordingWithBreak;
      for (size_t k = 0; k < recordings.size(); ++k) {
        const auto& rec = recordings[k];
        const FrameCounts c = ScoreIntervals(Decide(rec, votes[r][k], bias), rec.breaks, rec.frameCount);
        const double f1 = c.F1();
        pooled += c;
        perRecording.push_back(f1);
        if (rec.served) {
          ++served;
          servedPooled += c;
        }
        // Recordings without a break count in the pooled figure, where false findings lower it,
        // but not in the mean, the tail or the worst.
        if (c.truth > 0) {
          perRecordingWithBreak.push_back(f1);
          sum += f1;
          worst = std::min(worst, f1);
          ++withBreak;
          if (rec.served) {
            servedSum += f1;
            ++servedWithBreak;
          }
        }
        for (size_t i = 0; i < rec.samples.size(); ++i) {
          const auto& s = rec.samples[i];
          // Judges the raw shot votes, before merging and snapping, with the unscaled weights: the
          // programme cost plays no part here.
          if ((votes[r][k][i] > bias) != (s.label > 0)) wrong += s.weight;
          frames += s.weight;
        }
      }
      Selection s;
      s.recipe = recipes[r];
      s.biasShare = bias;
      s.pooledF1 = pooled.F1();
      s.meanF1 = withBreak ? sum / withBreak : 1.0;
      s.worstF1 = withBreak ? worst : 1.0;
      s.shotError = frames > 0 ? wrong / frames : 0.0;
      s.recordingF1 = std::move(perRecording);
      s.servedPooledF1 = servedPooled.F1();
      s.servedMeanF1 = servedWithBreak ? servedSum / servedWithBreak : 1.0;
      // The pooled figure alone would let long recordings hide the failures on short ones, and
      // the mean would let many good recordings hide a few bad ones: the mean of the worst
      // tenth counts beside both.
      s.tailF1 = TailMean(perRecordingWithBreak);
      double objective = (s.pooledF1 + s.meanF1 + s.tailF1) / 3.0;
      // Skipped when all or none are served, as the served figures would then add nothing.
      // Otherwise 0.90 overall with served figures of 0.80 and 0.70 gives 0.45 + 0.375 = 0.825.
      if (served > 0 && served < int(recordings.size()))
        objective = 0.5 * objective + 0.25 * (s.servedPooledF1 + s.servedMeanF1);
      // The margin lets the lower bias win a tie, since the steps go upwards.
      if (objective > hereObjective + 1e-9) {
        hereObjective = objective;
        here = s;
      }
    }
    if (report)
      std::fprintf(report,
                   "  features %s, up to %d tests, programme cost %.1f, shrinkage %.2f, %d rounds: bias %.2f, "
                   "held-out frame F1 %.4f (mean per recording %.4f, worst tenth %.4f, worst %.4f), shot error %.4f; "
                   "served F1 %.4f (mean %.4f)\n",
                   here.recipe.featuresName, here.recipe.maxTests, here.recipe.programmeCost, here.recipe.shrinkage,
                   here.recipe.rounds, here.biasShare, here.pooledF1, here.meanF1, here.tailF1, here.worstF1,
                   here.shotError,
                   here.servedPooledF1, here.servedMeanF1);
    if (report && verbose) {
      std::vector<size_t> order(recordings.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::sort(order.begin(), order.end(),
                [&](size_t a, size_t b) { return here.recordingF1[a] < here.recordingF1[b]; });
      for (size_t k = 0; k < std::min<size_t>(5, order.size()); ++k)
        std::fprintf(report, "    %.4f %s\n", here.recordingF1[order[k]], recordings[order[k]].name.c_str());
    }
    scored.emplace_back(hereObjective, here);
  }
  // Differences this small are within what another draw of the corpus would change, so the
  // recipe that tests the fewest features wins among those close to the best: it has the
  // fewest ways to lean on what only the synthetic recordings show.
  constexpr double kTolerance = 0.005;
  double top = -1;
  for (const auto& [objective, s] : scored) top = std::max(top, objective);
  auto featureCount = [&](const TrainingRecipe& r) {
    return r.features.empty() ? (base.allowedFeatures.empty() ? kFeatureCount : int(base.allowedFeatures.size()))
                              : int(r.features.size());
  };
  double bestObjective = -1;
  for (const auto& [objective, s] : scored) {
    if (objective < top - kTolerance) continue;
    // Among recipes within the tolerance, size goes first: with a top of 0.950, one at 0.946 with
    // six features beats the top one using all, while one at 0.944 is already out. The objective
    // decides only between equal sizes.
    bool better = bestObjective < 0 || featureCount(s.recipe) < featureCount(best.recipe) ||
                  (featureCount(s.recipe) == featureCount(best.recipe) && objective > bestObjective + 1e-9);
    if (better) {
      bestObjective = objective;
      best = s;
    }
  }
  return best;
}

std::vector<WeakClassifier> TrainSelected(const std::vector<RecordingSamples>& recordings, const BoostOptions& base,
                                          const Selection& selection) {
  std::vector<char> all(recordings.size(), 1);
  auto voters = TrainBoosted(Pool(recordings, selection.recipe.programmeCost, all), WithRecipe(base, selection.recipe));
  if (!voters.empty() && selection.biasShare != 0) {
    WeakClassifier bias;
    // Moves the threshold to zero: with a share of 0.10 and a total weight of 8 the voter weighs
    // -0.8, so a sum above 0 means a vote above 0.8. A negative share gives a positive weight. The
    // total must be taken before this voter is appended, or it would count itself.
    bias.weight = double(float(-selection.biasShare * TotalWeight(voters)));
    voters.push_back(bias);
  }
  return voters;
}
