#pragma once
#include <cstdint>

struct RecordingAnalyzer;

// Luma plane: width*height bytes, rows of exactly width bytes from the top row down.

// Fills `plane` with the luma of `frame` in the colour type of the analyzer's source.
void ExtractLuma(RecordingAnalyzer& analyzer, uint8_t* plane, const uint8_t* frame, int width, int height);
// Truncated 2x2 mean of the first width*height bytes of `frame` into a quarter plane.
void DownsampleLuma(int width, int height, const uint8_t* frame, uint8_t* quarter);
// True when more than 95 % of the pixels lie in a narrow window that ends at luma 24 or below.
bool IsBlackFrame(RecordingAnalyzer& analyzer, const uint8_t* plane);
// Writes an 8-bit plane as a grey 24-bit BMP (rows in plane order, so viewers show it upside down).
void DumpGreyPlane(const char* fileName, int width, int height, const uint8_t* plane);
