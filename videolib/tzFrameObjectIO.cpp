#include "videolib/tzFrameObjectIO.h"

namespace {

// Configures the frame for the source; true when it can be read straight into its pixels.
bool PrepareFrame(tzIVideoSource& source, tzVideoFrame& frame) {
  const int w = source.GetWidth(), h = source.GetHeight();
  frame.ConfigureAndAllocate(w, h, source.GetColorType(), 0);
  return frame.paddedWidth == w && frame.paddedHeight == h;
}

}  // namespace

int ReadVideoFrameVia(tzIVideoSource& source, tzVideoFrame& frame, int frameIndex, unsigned char* scratch) {
  if (PrepareFrame(source, frame)) return source.ReadFrame(frame.pixels.get(), frameIndex);
  const int rc = source.ReadFrame(scratch, frameIndex);
  if (rc == 0) frame.Import(scratch);
  return rc;
}

int ReadNextVideoFrameVia(tzIVideoSource& source, tzVideoFrame& frame, unsigned char* scratch) {
  if (PrepareFrame(source, frame)) return source.ReadNextFrame(frame.pixels.get());
  // At the end a source returns success without touching the scratch buffer: importing it
  // would hand out an older frame.
  const bool atEnd = source.IsEndOfStream();
  const int rc = source.ReadNextFrame(scratch);
  if (rc == 0 && !atEnd) frame.Import(scratch);
  return rc;
}

int WriteVideoFrameVia(tzIVideoWriter& writer, const tzVideoFrame& frame, unsigned char* plain) {
  if (!frame.HasPadding()) return writer.WriteFrame(frame.pixels.get());
  frame.Export(plain);
  return writer.WriteFrame(plain);
}
