#include "logo/ShotClassification.h"

#include <algorithm>
#include <cstdlib>

#include "core/RecordingAnalyzer.h"

namespace {

constexpr int kOwnFeatures = 6;

// The class a shot is measured against: its own, or the whole recording when it has none.
struct ClassSpan {
  int firstPosition = 0;
  int frames = 0;
};

ClassSpan SpanOf(const ShotRecord& shot, const std::vector<ShotRecord>& shots,
                 const std::vector<BorderClass>& classes, const ClassSpan& whole) {
  if (shot.borderClass < 0 || size_t(shot.borderClass) >= classes.size()) return whole;
  const BorderClass& bc = classes[size_t(shot.borderClass)];
  if (bc.firstShot < 0 || size_t(bc.firstShot) >= shots.size()) return whole;
  return {shots[size_t(bc.firstShot)].position, bc.frames};
}

}  // namespace

void BuildFeatureVectors(ShotClassifier& classifier, const std::vector<ShotRecord>& shots,
                         const std::vector<BorderClass>& borderClasses, double kmeanLogoConfidence) {
  std::vector<FeatureVector>& vectors = classifier.featureVectors;
  vectors.clear();
  if (shots.empty()) return;

  ClassSpan whole;
  for (const ShotRecord& s : shots) whole.frames += s.length;

  vectors.reserve(shots.size());
  for (const ShotRecord& shot : shots) {
    const ClassSpan span = SpanOf(shot, shots, borderClasses, whole);
    FeatureVector f{};
    f[0] = span.frames;
    f[1] = shot.shotFrequency;
    f[2] = shot.alphaLogoMatch;
    f[3] = kmeanLogoConfidence > shot.edgeLogoMatch ? 1.0 : 0.0;
    const int d = shot.position + shot.length / 2 - span.firstPosition - span.frames / 2;
    const double y = double(std::abs(d)) * double(span.frames);
    f[4] = y > 0.0001 ? 1.0 / y : 10000000.0;
    f[5] = shot.motion;
    vectors.push_back(f);
  }

  const size_t n = vectors.size();
  std::copy_n(vectors.front().begin(), kOwnFeatures, vectors.front().begin() + kOwnFeatures);
  std::copy_n(vectors.back().begin(), kOwnFeatures, vectors.back().begin() + 2 * kOwnFeatures);
  for (size_t i = 0; i + 1 < n; ++i) {
    std::copy_n(vectors[i].begin(), kOwnFeatures, vectors[i + 1].begin() + kOwnFeatures);
    std::copy_n(vectors[i + 1].begin(), kOwnFeatures, vectors[i].begin() + 2 * kOwnFeatures);
  }
}

void ClassifyShots(RecordingAnalyzer& analyzer) {
  if (analyzer.settings.forceLogoMatching) analyzer.logoPresent = true;
  ShotClassifier& classifier =
      analyzer.logoPresent && analyzer.settings.analyzelogo ? analyzer.logoClassifier : analyzer.noLogoClassifier;
  BuildFeatureVectors(classifier, analyzer.shots, analyzer.borderClasses, analyzer.kmeanLogoConfidence);
  for (size_t i = 0; i < analyzer.shots.size(); ++i)
    analyzer.shots[i].isCommercial = classifier.Evaluate(classifier.featureVectors[i].data());
  classifier.featureVectors.clear();
  classifier.featureVectors.shrink_to_fit();
}
