#include "logo/StageFrame.h"

#include <algorithm>

#include "app/RecordingAnalyzer.h"
#include "shots/FrameUtils.h"

StageFrame::StageFrame(RecordingAnalyzer& a)
    : analyzer(a), width(std::max(a.Source().GetWidth(), 0)), height(std::max(a.Source().GetHeight(), 0)) {
  const size_t pixels = size_t(width) * size_t(height);
  frame = std::make_unique<uint8_t[]>(FrameBufferBytes(a.Source().GetColorType(), width, height));
  // Planar frames start with their luma plane, which is then read in place.
  lumaInFrame = FrameStartsWithLuma(a.Source().GetColorType());
  if (!lumaInFrame) luma = std::make_unique<uint8_t[]>(pixels > 0 ? pixels : 1);
}

const uint8_t* StageFrame::Read(int index) {
  if (!haveLast || index != lastIndex) {
    analyzer.Source().ReadFrame(frame.get(), index);  // a failed read keeps the old frame
    if (!lumaInFrame) ExtractLuma(analyzer, luma.get(), frame.get(), width, height);
    lastIndex = index;
    haveLast = true;
  }
  return lumaInFrame ? frame.get() : luma.get();
}
