#pragma once
#include <cstddef>
#include <cstdint>

#include "core/FrameCues.h"

struct PlaneView;
struct ChromaView;

struct RecordingAnalyzer;

// Luma plane: width*height bytes, rows of exactly width bytes from the top row down. The
// quarter plane of the quarter-frame mode is (width >> 1) * (height >> 1) bytes, rows of
// width >> 1 bytes.

// Fills `plane` with the luma of `frame`, laid out in the colour type of the analyzer's source.
// Every 8-bit type the library knows gives a plane: the Y bytes of YUY2 and UYVY, the first
// plane of the planar types, and the grey value (77 R + 150 G + 29 B + 128) >> 8 of RGB24
// (rows padded to 4 bytes) and RGB32, both stored bottom row first. For any other type the
// plane keeps its previous content.
void ExtractLuma(RecordingAnalyzer& analyzer, uint8_t* plane, const uint8_t* frame, int width, int height);
// The same for an explicit colour type; false (plane untouched) when the type gives no luma.
bool ExtractLumaOfType(int colorType, uint8_t* plane, const uint8_t* frame, int width, int height);
// True for the types whose frame starts with the full luma plane (YV12, IYUV, YV16, YUV, Y).
bool FrameStartsWithLuma(int colorType);

// Truncated 2x2 mean of the first width*height bytes of `frame`, taken as a plane of rows of
// width bytes, into a quarter plane.
void DownsampleLuma(int width, int height, const uint8_t* frame, uint8_t* quarter);
// The same for a plane whose rows lie `stride` bytes apart.
void DownsampleLuma(int width, int height, const uint8_t* frame, ptrdiff_t stride, uint8_t* quarter);

// True when more than 95 % of the pixels lie in a window of at most 6 luma values grown from
// the histogram peak that ends at luma 24 or below. Looks at the source's full plane, or in
// quarter-frame mode at exactly the quarter plane's (width >> 1) * (height >> 1) pixels.
bool IsBlackFrame(RecordingAnalyzer& analyzer, const uint8_t* plane);
// The same for a plane whose rows lie `stride` bytes apart.
bool IsBlackFrame(RecordingAnalyzer& analyzer, const uint8_t* plane, ptrdiff_t stride);

// Writes an 8-bit plane as a grey 24-bit BMP (rows in plane order, so viewers show it upside
// down). Errors of the writer are ignored.
// How the picture looks as a whole (FrameCues.h), from 18 rows spread over its `width` by
// `height` luma plane and as many of its chroma planes (chroma NaN without them).
FrameLook MeasureLook(const PlaneView& luma, int width, int height, const ChromaView& chroma);

void DumpGreyPlane(const char* fileName, int width, int height, const uint8_t* plane);

// Bytes of a buffer that holds one frame of the given colour type and size: at least
// 3 * width * height, more for padded RGB24 rows and for RGB32.
size_t FrameBufferBytes(int colorType, int width, int height);
