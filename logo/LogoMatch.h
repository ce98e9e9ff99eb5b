#pragma once
#include <cstdint>

struct RecordingAnalyzer;
struct LogoMask;

// Edge and alpha logo match of every shot's middle frame; "./logomatch" in debug mode.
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
