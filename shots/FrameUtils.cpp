// Placeholder until the frame utilities land.
#include "shots/FrameUtils.h"

// None of these four bodies touches its buffers: an output plane keeps the bytes it had before.
void ExtractLuma(RecordingAnalyzer&, uint8_t*, const uint8_t*, int, int) {}
void DownsampleLuma(int, int, const uint8_t*, uint8_t*) {}
bool IsBlackFrame(RecordingAnalyzer&, const uint8_t*) { return false; }
void DumpGreyPlane(const char*, int, int, const uint8_t*) {}
