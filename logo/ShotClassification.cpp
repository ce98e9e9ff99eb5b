#include "logo/ShotClassification.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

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

// The median of `values`, each counted with its weight (the shots' lengths).
double WeightedMedian(std::vector<std::pair<double, double>> values) {
  std::erase_if(values, [](const auto& v) { return !std::isfinite(v.first) || !(v.second > 0); });
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  double total = 0;
  for (const auto& v : values) total += v.second;
  double below = 0;
  for (const auto& [value, weight] : values) {
    below += weight;
    if (2 * below >= total) return value;
  }
  return values.back().first;
}

// Small enough beside the values of a recording, large enough that a recording whose median
// is 0 gives finite ratios.
constexpr double kRatioFloor = 0.01;
double Ratio(double value, double median) { return (value + kRatioFloor) / (std::max(median, 0.0) + kRatioFloor); }

// Colour (mean distance of the chroma from grey, in 8-bit levels) added to both sides of its
// ratio: a grey recording, whose median is near 0, gives ratios near 1 rather than noise.
constexpr double kColourFloor = 1.0;

// Loudness below this counts as this: digital silence has no finite level.
constexpr float kQuietest = -90.0f;
float Level(float dBFS) { return std::isfinite(dBFS) ? std::max(dBFS, kQuietest) : kQuietest; }

int CountIn(const std::vector<uint8_t>& flags, int64_t first, int64_t last) {
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, int64_t(flags.size()) - 1);
  int count = 0;
  for (int64_t f = first; f <= last; ++f) count += flags[size_t(f)];
  return count;
}

// The gaps of the recording (runs of black or silent frames) and the rhythm of their starts.
class Gaps {
 public:
  explicit Gaps(const FrameCues& cues) : cues(cues) {
    std::vector<uint8_t> any = cues.black;
    for (size_t f = 0; f < any.size() && f < cues.silent.size(); ++f) any[f] |= cues.silent[f];
    runs = FlagRuns(any);
    window = cues.Frames(60.0);
    tolerance = cues.Frames(0.4);
  }

  // Gaps that start within a minute of `frame`.
  int Around(int64_t frame) const {
    return int(std::distance(FirstStartFrom(frame - window), FirstStartFrom(frame + window + 1)));
  }

  // Starts of other gaps within a minute of the gap that meets `frame` (ends or starts within
  // `tolerance` of it) that lie a multiple of 5 s from 10 to 60 s away from its start.
  int Rhythm(int64_t frame) const {
    const auto meeting = Meeting(frame);
    if (meeting == runs.end()) return 0;
    return Partners(meeting, FirstStartFrom(meeting->first - window), FirstStartFrom(meeting->first + window + 1));
  }

  // The share of the gaps starting within a minute of `frame` that have a partner among them
  // a spot length away; 0 without gaps.
  double BeatShare(int64_t frame) const {
    const auto begin = FirstStartFrom(frame - window), end = FirstStartFrom(frame + window + 1);
    if (begin == end) return 0.0;
    int beating = 0;
    for (auto it = begin; it != end; ++it) beating += Partners(it, begin, end) > 0;
    return double(beating) / double(std::distance(begin, end));
  }

 private:
  using Runs = std::vector<std::pair<int32_t, int32_t>>;

  // Gaps in [begin, end) other than `gap` that start a multiple of 5 s from 10 to 60 s from it.
  int Partners(Runs::const_iterator gap, Runs::const_iterator begin, Runs::const_iterator end) const {
    int count = 0;
    for (auto it = begin; it != end; ++it) {
      if (it == gap) continue;
      const int64_t d = std::llabs(int64_t(it->first) - gap->first);
      for (int seconds = 10; seconds <= 60; seconds += 5) {
        if (std::llabs(d - cues.Frames(seconds)) <= tolerance) {
          ++count;
          break;
        }
      }
    }
    return count;
  }

  Runs::const_iterator FirstStartFrom(int64_t frame) const {
    return std::lower_bound(runs.begin(), runs.end(), frame, [](const auto& r, int64_t f) { return r.first < f; });
  }
  // The gap nearest to `frame` among those within `tolerance` of it.
  Runs::const_iterator Meeting(int64_t frame) const {
    auto best = runs.end();
    int64_t bestDistance = tolerance + 1;
    auto it = FirstStartFrom(frame - tolerance);
    if (it != runs.begin()) --it;  // a gap that starts earlier may still reach `frame`
    for (; it != runs.end() && it->first <= frame + tolerance; ++it) {
      const int64_t distance = frame < it->first ? it->first - frame : frame > it->second ? frame - it->second : 0;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = it;
      }
    }
    return best;
  }

  const FrameCues& cues;
  Runs runs;
  int64_t window = 0;
  int64_t tolerance = 0;
};

// What the later features measure a shot against: the recording's medians and its gaps.
class RecordingContext {
 public:
  RecordingContext(const std::vector<ShotRecord>& shots, const FrameCues& cues) : cues(cues), gaps(cues) {
    std::vector<std::pair<double, double>> frequency, motion, loudness;
    for (const ShotRecord& s : shots) {
      frequency.emplace_back(s.shotFrequency, s.length);
      motion.emplace_back(s.motion, s.length);
    }
    medianFrequency = WeightedMedian(std::move(frequency));
    medianMotion = WeightedMedian(std::move(motion));
    // How each shot looks on average, and the recording's typical shot.
    looks.reserve(shots.size());
    std::vector<std::pair<double, double>> luma, colour, u, v;
    for (const ShotRecord& shot : shots) {
      const ShotLook look = LookOf(shot);
      looks.push_back(look);
      if (look.lumaFrames > 0) luma.emplace_back(look.luma, look.lumaFrames);
      if (look.colourFrames > 0) {
        colour.emplace_back(look.colour, look.colourFrames);
        u.emplace_back(look.u, look.colourFrames);
        v.emplace_back(look.v, look.colourFrames);
      }
    }
    medianLuma = WeightedMedian(std::move(luma));
    medianColour = WeightedMedian(std::move(colour));
    medianU = WeightedMedian(std::move(u));
    medianV = WeightedMedian(std::move(v));
    if (cues.HasAudio()) {
      for (float l : cues.loudness) loudness.emplace_back(Level(l), 1.0);
      medianLoudness = WeightedMedian(std::move(loudness));
    }
    second = cues.Frames(1.0);
  }

  // Features 19-28, 33 and 36-38 of shot `index` (indices 18-27, 32, 35-37).
  void Measure(size_t index, const ShotRecord& shot, FeatureVector& f) const {
    const int64_t first = shot.position, last = int64_t(shot.position) + std::max(shot.length, 1) - 1;
    f[18] = CountIn(cues.black, first - second, first + 1);
    f[19] = CountIn(cues.black, last - 1, last + second);
    f[20] = cues.HasAudio() ? CountIn(cues.silent, first - second, first + 1) : f[18];
    f[21] = cues.HasAudio() ? CountIn(cues.silent, last - 1, last + second) : f[19];
    f[22] = cues.HasAudio() ? MeanLevel(first, last) - medianLoudness : 0.0;
    f[23] = Ratio(shot.shotFrequency, medianFrequency);
    f[24] = Ratio(shot.motion, medianMotion);
    f[25] = double(shot.length) / cues.framesPerSecond;
    f[26] = std::max(gaps.Rhythm(first), gaps.Rhythm(last + 1));
    f[27] = gaps.Around((first + last) / 2);
    f[32] = gaps.BeatShare((first + last) / 2);
    const ShotLook& look = looks[index];
    f[35] = look.colourFrames > 0 ? (look.colour + kColourFloor) / (medianColour + kColourFloor) : 1.0;
    f[36] = look.lumaFrames > 0 ? look.luma - medianLuma : 0.0;
    f[37] = look.colourFrames > 0 ? std::hypot(look.u - medianU, look.v - medianV) : 0.0;
  }

 private:
  double MeanLevel(int64_t first, int64_t last) const {
    double sum = 0;
    int64_t count = 0;
    for (int64_t k = std::max<int64_t>(first, 0); k <= last && size_t(k) < cues.loudness.size(); ++k, ++count)
      sum += Level(cues.loudness[size_t(k)]);
    return count ? sum / double(count) : medianLoudness;
  }

  // A shot's frames' looks averaged, over the frames where each part was measured.
  struct ShotLook {
    double luma = 0, colour = 0, u = 0, v = 0;
    int64_t lumaFrames = 0, colourFrames = 0;
  };
  ShotLook LookOf(const ShotRecord& shot) const {
    ShotLook look;
    const int64_t end = std::min<int64_t>(int64_t(shot.position) + std::max(shot.length, 0), int64_t(cues.looks.size()));
    for (int64_t k = std::max<int64_t>(shot.position, 0); k < end; ++k) {
      const FrameLook& l = cues.looks[size_t(k)];
      if (std::isfinite(l.luma)) {
        look.luma += l.luma;
        ++look.lumaFrames;
      }
      if (std::isfinite(l.colour) && std::isfinite(l.u) && std::isfinite(l.v)) {
        look.colour += l.colour;
        look.u += l.u;
        look.v += l.v;
        ++look.colourFrames;
      }
    }
    if (look.lumaFrames > 0) look.luma /= double(look.lumaFrames);
    if (look.colourFrames > 0) {
      look.colour /= double(look.colourFrames);
      look.u /= double(look.colourFrames);
      look.v /= double(look.colourFrames);
    }
    return look;
  }

  const FrameCues& cues;
  const Gaps gaps;
  std::vector<ShotLook> looks;  // one per shot
  double medianLuma = 0, medianColour = 0, medianU = 0, medianV = 0;
  double medianFrequency = 0, medianMotion = 0, medianLoudness = 0;
  int64_t second = 1;
};

}  // namespace

void BuildFeatureVectors(ShotClassifier& classifier, const std::vector<ShotRecord>& shots,
                         const std::vector<BorderClass>& borderClasses, double kmeanLogoConfidence,
                         const FrameCues& cues) {
  std::vector<FeatureVector>& vectors = classifier.featureVectors;
  vectors.clear();
  if (shots.empty()) return;

  ClassSpan whole;
  for (const ShotRecord& s : shots) whole.frames += s.length;
  const RecordingContext context(shots, cues);

  vectors.reserve(shots.size());
  for (size_t index = 0; index < shots.size(); ++index) {
    const ShotRecord& shot = shots[index];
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
    context.Measure(index, shot, f);
    vectors.push_back(f);
  }

  // Neighbours: the classic six of each side, then loudness and cut density.
  const size_t n = vectors.size();
  auto copyNeighbour = [](FeatureVector& to, const FeatureVector& from, int classicAt, int laterAt) {
    std::copy_n(from.begin(), kOwnFeatures, to.begin() + classicAt);
    to[size_t(laterAt)] = from[22];
    to[size_t(laterAt) + 1] = from[23];
  };
  copyNeighbour(vectors.front(), vectors.front(), kOwnFeatures, 28);
  copyNeighbour(vectors.back(), vectors.back(), 2 * kOwnFeatures, 30);
  for (size_t i = 0; i + 1 < n; ++i) {
    copyNeighbour(vectors[i + 1], vectors[i], kOwnFeatures, 28);
    copyNeighbour(vectors[i], vectors[i + 1], 2 * kOwnFeatures, 30);
  }
  AddSurroundingFeatures(vectors, shots, cues.framesPerSecond);
}

void AddSurroundingFeatures(std::vector<FeatureVector>& vectors, const std::vector<ShotRecord>& shots,
                            double framesPerSecond) {
  const size_t n = std::min(vectors.size(), shots.size());
  if (n == 0) return;
  FrameCues rate;
  if (framesPerSecond > 0 && std::isfinite(framesPerSecond)) rate.framesPerSecond = framesPerSecond;
  const int64_t reach = rate.Frames(10.0);
  // Shots are in frame order: a window of shot indices slides along with the span.
  size_t low = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t from = int64_t(shots[i].position) - reach;
    const int64_t to = int64_t(shots[i].position) + std::max(shots[i].length, 1) - 1 + reach;
    while (low < i && int64_t(shots[low].position) + std::max(shots[low].length, 1) - 1 < from) ++low;
    double loudness = 0, cuts = 0, colour = 0, noLogo = 0, frames = 0;
    for (size_t k = low; k < n && shots[k].position <= to; ++k) {
      const int64_t first = std::max<int64_t>(shots[k].position, from);
      const int64_t last = std::min<int64_t>(int64_t(shots[k].position) + std::max(shots[k].length, 1) - 1, to);
      if (last < first) continue;
      const double inside = double(last - first + 1);
      loudness += inside * vectors[k][22];
      cuts += inside * vectors[k][23];
      colour += inside * vectors[k][35];
      noLogo += inside * vectors[k][3];
      frames += inside;
    }
    vectors[i][33] = frames > 0 ? loudness / frames : vectors[i][22];
    vectors[i][34] = frames > 0 ? cuts / frames : vectors[i][23];
    vectors[i][38] = frames > 0 ? colour / frames : vectors[i][35];
    vectors[i][39] = frames > 0 ? noLogo / frames : vectors[i][3];
  }
}

void ClassifyShots(RecordingAnalyzer& analyzer) {
  if (analyzer.settings.forceLogoMatching) analyzer.logoPresent = true;
  ShotClassifier& classifier =
      analyzer.logoPresent && analyzer.settings.analyzelogo ? analyzer.logoClassifier : analyzer.noLogoClassifier;
  BuildFeatureVectors(classifier, analyzer.shots, analyzer.borderClasses, analyzer.kmeanLogoConfidence,
                      FrameCuesOf(analyzer));
  for (size_t i = 0; i < analyzer.shots.size(); ++i)
    analyzer.shots[i].isCommercial = classifier.Evaluate(classifier.featureVectors[i].data());
  classifier.featureVectors.clear();
  classifier.featureVectors.shrink_to_fit();
}
