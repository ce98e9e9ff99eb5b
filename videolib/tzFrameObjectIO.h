#pragma once
#include "videolib/tzIVideoSource.h"
#include "videolib/tzIVideoWriter.h"
#include "videolib/tzVideoFrame.h"

// The frame-object reads and write, the same for every source and writer.
//
// A read configures the frame for the source's width, height and colour type (border 0). A
// frame without padding is read straight into its pixels; otherwise the source reads into
// `scratch`, a plain frame buffer it owns of at least PlainFrameBytes bytes, and on success
// the frame imports it. The result is the source's error code; on failure nothing is
// imported. At the end of the stream the frame keeps what it held.

int ReadVideoFrameVia(tzIVideoSource& source, tzVideoFrame& frame, int frameIndex, unsigned char* scratch);
int ReadNextVideoFrameVia(tzIVideoSource& source, tzVideoFrame& frame, unsigned char* scratch);

// Writes a frame whose size and type the writer has already checked: a frame without padding
// is written from its pixels, otherwise it is exported into `plain` (a buffer of the writer's
// plain layout, PlainFrameBytes bytes) and that is written. The result is WriteFrame's.
int WriteVideoFrameVia(tzIVideoWriter& writer, const tzVideoFrame& frame, unsigned char* plain);
