#pragma once
// Which packets of the recording make up the programme, and where each lands in the output.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vantrel-cut/CutList.h"
#include "tools/vantrel-cut/Layout.h"

// Frames [first, end) of the recording.
struct FrameSpan {
  int32_t first = 0;
  int32_t end = 0;
  bool Empty() const { return end <= first; }
};

// One programme part: frames re-encoded before the copied packets (head), the copied packets,
// and frames re-encoded after them (tail). Either or both re-encoded spans may be empty, and
// so may the copied packets (a part within one group of pictures is re-encoded whole).
struct CutPart {
  FrameSpan frames;              // what the part shows
  FrameSpan head, tail;
  int32_t copyBegin = 0;         // decode indices [copyBegin, copyEnd) of copied packets,
  int32_t copyEnd = 0;           // without those of frames before copyFirstFrame
  int32_t copyFirstFrame = 0;    // (pictures shown before the first copied key frame)
  int64_t start = 0, end = 0;    // timeline span of the part's frames (video time base)
  int64_t shift = 0;             // output time = timeline - shift, for every stream
  bool openStart = false;        // the part begins the recording: other streams keep all before
  bool openEnd = false;          // the part ends the recording: other streams keep all after
};

// One video packet of the output, in output (decode) order.
struct OutputVideo {
  int32_t packet = -1;   // decode index of a copied packet, or -1 for a re-encoded frame
  int32_t frame = -1;    // the frame a re-encoded packet shows
  int64_t pts = 0, dts = 0;  // output times (video time base)
};

struct CutPlan {
  std::vector<CutPart> parts;
  std::vector<OutputVideo> video;
  std::vector<int32_t> slotOfPacket;  // decode index -> index into video, -1 when left out
  int64_t keptDuration = 0;            // video time base
  int64_t removedDuration = 0;
  int32_t keptFrames = 0;
  bool NeedsEncoder() const;
};

// Plans the cut of `breaks` (normalised, within the recording). Without `exact`, every part
// starts and ends at the key frame nearest to its boundary; with it, the frames between a
// boundary and the nearest key frame inside the part are re-encoded.
CutPlan BuildCutPlan(const VideoLayout& layout, const FrameRanges& breaks, bool exact);
