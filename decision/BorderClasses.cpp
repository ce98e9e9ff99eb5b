/*
 * Splits the shot list into runs of equal framing and sums up each run. LabelShots numbers the
 * shots while carrying a running estimate of the four depths from shot to shot; ClassifyBorders
 * then turns each run of equal labels into a class and writes its index back into the shots. The
 * shots must be in recording order with their borders measured, and their other values enter the
 * statistics as they stand at the call.
 */
#include "decision/BorderClasses.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "core/OutputFiles.h"

namespace {

// Only magnitudes count, because a mirrored side is stored negated: 40 against -48 differs by 8
// and agrees, while 40 against 44 does not.
bool SideAgrees(int a, int b) {
  const int tolerance = (a >= 0 && b >= 0) ? 3 : 10;
  return std::abs(std::abs(a) - std::abs(b)) <= tolerance;
}

// Takes over the reliably measured depths of `r` into the running estimate `e`; a side
// measured alone mirrors itself, negated, onto the other side.
void UpdateEstimate(BorderInfo& e, const BorderInfo& r) {
  // With neither side at 13 the estimate stays as it was, so the shot inherits the framing before
  // it.
  if (r.topConfidence >= 13 && r.bottomConfidence >= 13) {
    e.top = r.top;
    e.bottom = r.bottom;
    // Both sides were measured but lie too far apart, so the more confident one wins, the top on a
    // tie: top 40 at confidence 60 and bottom 2 at 20 make bottom -40.
    if (r.verticalAsymmetry > 0) {
      if (r.topConfidence >= r.bottomConfidence)
        e.bottom = int16_t(-e.top);
      else
        e.top = int16_t(-e.bottom);
    }
  } else if (r.topConfidence >= 13) {
    e.top = r.top;
    e.bottom = int16_t(-e.top);
  } else if (r.bottomConfidence >= 13) {
    e.bottom = r.bottom;
    e.top = int16_t(-e.bottom);
  }

  // As a pair both sides pass from 9 on, but one alone needs 13: confidences 10 and 5 change
  // nothing.
  if (r.leftConfidence >= 9 && r.rightConfidence >= 9) {
    e.left = r.left;
    e.right = r.right;
    if (r.horizontalAsymmetry > 0) {
      if (r.leftConfidence >= r.rightConfidence)
        e.right = int16_t(-e.left);
      else
        e.left = int16_t(-e.right);
    }
  } else if (r.leftConfidence >= 13) {
    e.left = r.left;
    e.right = int16_t(-e.left);
  } else if (r.rightConfidence >= 13) {
    e.right = r.right;
    e.left = int16_t(-e.right);
  }
}

// Labels of consecutive shots; equal labels in a row form one class.
std::vector<int> LabelShots(const std::vector<ShotRecord>& shots) {
  // Needs at least three shots, which ClassifyBorders checks. The first three are compared by raw
  // depths and may differ on one side; later estimates must agree on all four.
  const size_t n = shots.size();
  std::vector<int> label(n, 0);
  int c = 0;
  if (CompareBorders(shots[0].borders, shots[1].borders) < 3) label[1] = c = 1;
  label[2] = CompareBorders(shots[1].borders, shots[2].borders) >= 3 ? label[1] : ++c;

  BorderInfo older = shots[1].borders;  // E(t-2)
  BorderInfo last = shots[2].borders;   // E(t-1)
  for (size_t t = 3; t < n; ++t) {
    BorderInfo current = last;
    UpdateEstimate(current, shots[t].borders);
    // The comparison is with the previous estimate, not the start of the class, so a drift of 3
    // lines per shot stays in one class.
    if (CompareBorders(last, current) == 4) {
      label[t] = label[t - 1];
    } else if (CompareBorders(older, current) == 4) {
      // The framing of two shots back has returned, so shot t-1 joins it as a lone exception:
      // labels 4 5 become 4 4, and this shot gets 4. The counter is not lowered, so a number may
      // be skipped but is not reused.
      label[t] = label[t - 1] = label[t - 2];
    } else {
      label[t] = ++c;
    }
    older = last;
    last = current;
  }
  return label;
}

// Length-weighted mean and variance of one value over shots f..l; 0 for a class of 0 frames.
template <typename Value>
void Statistics(const std::vector<ShotRecord>& shots, int f, int l, int frames, Value value, double& mean,
                double& variance) {
  mean = variance = 0.0;
  if (frames <= 0) return;
  // Lengths 100 and 300 with values 0.2 and 0.6 give a mean of 200 / 400 = 0.5 and a variance of
  // (9 + 3) / 400 = 0.03.
  double sum = 0.0;
  for (int i = f; i <= l; ++i) sum += shots[i].length * value(shots[i]);
  mean = sum / frames;
  double squares = 0.0;
  for (int i = f; i <= l; ++i) {
    const double d = value(shots[i]) - mean;
    squares += shots[i].length * d * d;
  }
  variance = squares / frames;
}

BorderClass MakeClass(const std::vector<ShotRecord>& shots, int f, int l) {
  BorderClass bc;
  bc.firstShot = f;
  bc.lastShot = l;
  for (int i = f; i <= l; ++i) bc.frames += shots[i].length;
  Statistics(shots, f, l, bc.frames, [](const ShotRecord& s) { return s.logoValue; }, bc.logoValueMean,
             bc.logoValueVariance);
  Statistics(shots, f, l, bc.frames, [](const ShotRecord& s) { return s.shotFrequency; }, bc.shotFrequencyMean,
             bc.shotFrequencyVariance);
  Statistics(shots, f, l, bc.frames, [](const ShotRecord& s) { return s.edgeLogoMatch; }, bc.edgeLogoMatchMean,
             bc.edgeLogoMatchVariance);
  return bc;
}

void WriteBorderClasses(const RecordingAnalyzer& analyzer) {
  FilePtr file = CreateTextFile("./borderclasses");
  if (!file) return;
  const std::vector<ShotRecord>& shots = analyzer.shots;
  for (size_t i = 0; i < analyzer.borderClasses.size(); ++i) {
    const BorderClass& bc = analyzer.borderClasses[i];
    const ShotRecord& first = shots[size_t(bc.firstShot)];
    const ShotRecord& last = shots[size_t(bc.lastShot)];
    std::fprintf(file.get(),
                 "class: %d; frames: %d - %d\nfirst shot: %d; last shot: %d;\nSFMean:  %f; SFVariance:  %f\n"
                 "LMMean:  %f; LMVariance:  %f\nLMCMean: %f; LMCVariance: %f\n\n",
                 int(i), first.position, last.position + last.length - 1, bc.firstShot, bc.lastShot,
                 DebugValue(bc.shotFrequencyMean), DebugValue(bc.shotFrequencyVariance), DebugValue(bc.logoValueMean),
                 DebugValue(bc.logoValueVariance), DebugValue(bc.edgeLogoMatchMean),
                 DebugValue(bc.edgeLogoMatchVariance));
  }
}

}  // namespace

int CompareBorders(const BorderInfo& a, const BorderInfo& b) {
  return int(SideAgrees(a.top, b.top)) + int(SideAgrees(a.bottom, b.bottom)) + int(SideAgrees(a.left, b.left)) +
         int(SideAgrees(a.right, b.right));
}

void ClassifyBorders(RecordingAnalyzer& analyzer) {
  std::vector<ShotRecord>& shots = analyzer.shots;
  analyzer.borderClasses.clear();
  if (shots.size() >= 3) {
    const std::vector<int> label = LabelShots(shots);
    for (size_t f = 0; f < shots.size();) {
      size_t l = f;
      while (l + 1 < shots.size() && label[l + 1] == label[f]) ++l;
      // Labels may have gaps, class indexes do not: labels 0 0 2 give classes 0 and 1.
      const int index = int(analyzer.borderClasses.size());
      analyzer.borderClasses.push_back(MakeClass(shots, int(f), int(l)));
      for (size_t i = f; i <= l; ++i) shots[i].borderClass = index;
      f = l + 1;
    }
  } else {
    // Clears indexes of an earlier run, which would point into the list emptied above.
    for (ShotRecord& shot : shots) shot.borderClass = -1;
  }
  if (analyzer.settings.debugoutput) WriteBorderClasses(analyzer);
}
