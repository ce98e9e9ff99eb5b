#pragma once
#include <cstdint>
#include <functional>

struct RecordingAnalyzer;
struct LogoMask;

struct LogoMatchValues {
  double edge = 0.0;
  double alpha = 0.0;
};

// Edge and alpha logo match of every shot's middle frame, with the values of shot i given by
// measured(i), asked for in shot order (it may wait for a worker); "./logomatch" in debug
// mode.
void MatchLogoFrom(RecordingAnalyzer& analyzer, const std::function<LogoMatchValues(int shot)>& measured);

// The same stage reading each middle frame from the analyzer's source, for callers without
// the pipeline. An empty mask matches nothing, and no frame is read.
void MatchLogo(RecordingAnalyzer& analyzer);

// Share of mask pixels whose edge value in the frame is above the mask's threshold; 0.0 for
// an empty mask. `luma` is the full plane of one frame of the analyzer's source.
double ComputeEdgeLogoMatch(RecordingAnalyzer& analyzer, const uint8_t* luma);
// 1 - mean luma under the mask / 256; 0.0 for an empty mask.
double ComputeAlphaLogoMatch(RecordingAnalyzer& analyzer, const uint8_t* luma);

// The same two measures with caller-owned scratch images of mask.width * mask.height bytes
// (the stage allocates them once); `lumaWidth` is the row length of the plane.
double ComputeEdgeLogoMatch(const LogoMask& mask, const uint8_t* luma, int lumaWidth, uint8_t* region, uint8_t* edges);
double ComputeAlphaLogoMatch(const LogoMask& mask, const uint8_t* luma, int lumaWidth, uint8_t* region);
// The same two measures of the mask's region alone, mask.width * mask.height bytes already
// cut out of the frame (`edges`: scratch of that size).
double EdgeLogoMatchOfRegion(const LogoMask& mask, const uint8_t* region, uint8_t* edges);
double AlphaLogoMatchOfRegion(const LogoMask& mask, const uint8_t* region);
