/*
 * Scores how well the analyzer's logo mask fits the middle frame of each shot, by edges and by
 * brightness, and stores both scores in the shot records. The overloads that take a mask cut its
 * rectangle out of the luma plane into a scratch buffer and pass that to the OfRegion functions,
 * which do the measuring. MatchLogo wraps this as a callback for MatchLogoFrom, which runs the
 * loop, progress and debug file. The mask must be set before matching starts, or both scores are
 * 0.
 */
#include "logo/LogoMatch.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "logo/LogoMask.h"
#include "core/FrameReader.h"
#include "core/OutputFiles.h"

namespace {

// Gives 0 unless both sides are positive, since a negative int cast to size_t would become a huge
// size.
size_t RegionSize(const LogoMask& mask) {
  return mask.width > 0 && mask.height > 0 ? size_t(mask.width) * size_t(mask.height) : 0;
}

// Rows lie lumaWidth bytes apart in the plane but are packed in the copy, so region pixel i lines
// up with mask pixel i. The mask rectangle must lie wholly inside the plane.
void CopyRegion(const LogoMask& mask, const uint8_t* luma, int lumaWidth, uint8_t* region) {
  for (int r = 0; r < mask.height; ++r)
    std::memcpy(region + size_t(r) * mask.width, luma + size_t(mask.y + r) * lumaWidth + mask.x, size_t(mask.width));
}

const LogoMask kEmptyMask;

const LogoMask& MaskOf(RecordingAnalyzer& analyzer) {
  return analyzer.logoMask ? *analyzer.logoMask : kEmptyMask;
}

}  // namespace

double ComputeEdgeLogoMatch(const LogoMask& mask, const uint8_t* luma, int lumaWidth, uint8_t* region, uint8_t* edges) {
  if (mask.maskPixelCount <= 0 || RegionSize(mask) == 0) return 0.0;
  CopyRegion(mask, luma, lumaWidth, region);
  return EdgeLogoMatchOfRegion(mask, region, edges);
}

double EdgeLogoMatchOfRegion(const LogoMask& mask, const uint8_t* region, uint8_t* edges) {
  const size_t n = RegionSize(mask);
  if (mask.maskPixelCount <= 0 || n == 0) return 0.0;
  ComputeEdgeMagnitude(region, mask.width, mask.height, edges);
  int count = 0;
  // The edge value must be strictly above the threshold. If 150 of 200 mask pixels pass, the match
  // is 0.75.
  for (size_t i = 0; i < n; ++i) count += (edges[i] > mask.binarizationThreshold && mask.mask[i] == 1) ? 1 : 0;
  return double(count) / double(mask.maskPixelCount);
}

double ComputeAlphaLogoMatch(const LogoMask& mask, const uint8_t* luma, int lumaWidth, uint8_t* region) {
  if (mask.maskPixelCount <= 0 || RegionSize(mask) == 0) return 0.0;
  CopyRegion(mask, luma, lumaWidth, region);
  return AlphaLogoMatchOfRegion(mask, region);
}

double AlphaLogoMatchOfRegion(const LogoMask& mask, const uint8_t* region) {
  const size_t n = RegionSize(mask);
  if (mask.maskPixelCount <= 0 || n == 0) return 0.0;
  int64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += mask.mask[i] * region[i];
  // Bright pixels lower the score: 100 mask pixels of mean luma 192 sum to 19200, giving 1 - 19200
  // / 25600 = 0.25.
  return 1.0 - double(sum) / (double(mask.maskPixelCount) * 256.0);
}

double ComputeEdgeLogoMatch(RecordingAnalyzer& analyzer, const uint8_t* luma) {
  const LogoMask& mask = MaskOf(analyzer);
  std::vector<uint8_t> region(RegionSize(mask)), edges(RegionSize(mask));
  return ComputeEdgeLogoMatch(mask, luma, analyzer.Source().GetWidth(), region.data(), edges.data());
}

double ComputeAlphaLogoMatch(RecordingAnalyzer& analyzer, const uint8_t* luma) {
  const LogoMask& mask = MaskOf(analyzer);
  std::vector<uint8_t> region(RegionSize(mask));
  return ComputeAlphaLogoMatch(mask, luma, analyzer.Source().GetWidth(), region.data());
}

void MatchLogoFrom(RecordingAnalyzer& analyzer, const std::function<LogoMatchValues(int)>& measured) {
  std::vector<ShotRecord>& shots = analyzer.shots;
  const int shotCount = int(shots.size());
  analyzer.progress.Reset(shotCount);
  for (int i = 0; i < shotCount; ++i) {
    const LogoMatchValues v = measured(i);
    shots[size_t(i)].edgeLogoMatch = v.edge;
    shots[size_t(i)].alphaLogoMatch = v.alpha;
    analyzer.progress.Update(i);
  }
  analyzer.progress.Update(shotCount);

  if (analyzer.settings.debugoutput) {
    FilePtr file = CreateTextFile("./logomatch");
    if (file) {
      for (const ShotRecord& shot : shots)
        std::fprintf(file.get(), "%d,\t%f,\t%f\n", shot.position, DebugValue(shot.edgeLogoMatch), DebugValue(shot.alphaLogoMatch));
    }
  }
}

void MatchLogo(RecordingAnalyzer& analyzer) {
  const LogoMask& mask = MaskOf(analyzer);
  const bool measurable = mask.maskPixelCount > 0 && RegionSize(mask) > 0;
  FrameReader frame(analyzer.Source());
  // One pair of buffers serves all shots, which works because MatchLogoFrom calls the lambda for
  // one shot at a time.
  std::vector<uint8_t> region(RegionSize(mask)), edges(RegionSize(mask));
  MatchLogoFrom(analyzer, [&](int i) {
    if (!measurable) return LogoMatchValues{};
    const ShotRecord& shot = analyzer.shots[size_t(i)];
    // A shot at position 300 with 51 frames is measured at frame 325.
    const uint8_t* luma = frame.Read(shot.position + (shot.length >> 1));
    return LogoMatchValues{ComputeEdgeLogoMatch(mask, luma, frame.Width(), region.data(), edges.data()),
                           ComputeAlphaLogoMatch(mask, luma, frame.Width(), region.data())};
  });
}
