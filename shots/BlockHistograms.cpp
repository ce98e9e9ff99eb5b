// Placeholder until the shot detector lands: never reports a cut.
#include "shots/BlockHistograms.h"

BlockHistograms::BlockHistograms(int32_t w, int32_t h) : ShotDetector(w, h) {}
BlockHistograms::~BlockHistograms() = default;
bool BlockHistograms::Init() { return ShotDetector::Init(); }
void BlockHistograms::Release() { ShotDetector::Release(); }
int32_t BlockHistograms::ProcessPair(const uint8_t*, int, const uint8_t*, int) { return 0; }
int32_t BlockHistograms::ProcessRgb32(const uint8_t*, int) { return 0; }
int32_t BlockHistograms::Process(const uint8_t*, int) { return 0; }
