#include "tools/vantrel-cut/CutPlan.h"

#include <algorithm>

namespace {

// The key frame nearest to frame n; on a tie the earlier one when preferEarlier.
int32_t NearestKey(const VideoLayout& layout, int32_t n, bool preferEarlier) {
  const auto& keys = layout.keyFrames;
  auto it = std::lower_bound(keys.begin(), keys.end(), n);
  if (it == keys.end()) return keys.back();
  if (*it == n || it == keys.begin()) return *it;
  const int32_t after = *it, before = *(it - 1);
  const int64_t dAfter = layout.frameTime[size_t(after)] - layout.frameTime[size_t(n)];
  const int64_t dBefore = layout.frameTime[size_t(n)] - layout.frameTime[size_t(before)];
  if (dBefore < dAfter || (dBefore == dAfter && preferEarlier)) return before;
  return after;
}

int32_t PacketEnd(const VideoLayout& layout, int32_t keyFrame) {
  return keyFrame >= layout.FrameCount() ? int32_t(layout.packets.size())
                                         : layout.framePacket[size_t(keyFrame)];
}

// Frames [first, end) shown by the copied packets of decode range [begin, end) that belong to
// frames from `first` on; `end` is first when no frame is copied. False when those frames
// have a hole (they cannot be copied as one piece).
bool CopiedFrames(const VideoLayout& layout, int32_t begin, int32_t endPacket, int32_t first, int32_t* end) {
  int32_t maxFrame = first - 1;
  int32_t count = 0;
  for (int32_t d = begin; d < endPacket; ++d) {
    const VideoPacket& p = layout.packets[size_t(d)];
    if (p.frame < first || !p.startsFrame) continue;
    maxFrame = std::max(maxFrame, p.frame);
    ++count;
  }
  *end = maxFrame + 1;
  return count == *end - first;
}

// Key-frame cut of the kept frames [a, e).
bool KeyFramePart(const VideoLayout& layout, int32_t a, int32_t e, CutPart* part) {
  const int32_t n = layout.FrameCount();
  const int32_t ks = NearestKey(layout, a, /*preferEarlier=*/true);
  const int32_t ke = e >= n ? n : NearestKey(layout, e, /*preferEarlier=*/false);
  if (ke <= ks) return false;
  part->copyBegin = layout.framePacket[size_t(ks)];
  part->copyEnd = PacketEnd(layout, ke);
  part->copyFirstFrame = ks;
  int32_t end = ks;
  CopiedFrames(layout, part->copyBegin, part->copyEnd, ks, &end);
  if (end <= ks) return false;
  part->frames = {ks, end};
  return true;
}

// Frame-exact cut of [a, e): the longest run of whole groups of pictures inside it is copied.
void ExactPart(const VideoLayout& layout, int32_t a, int32_t e, CutPart* part) {
  const int32_t n = layout.FrameCount();
  part->frames = {a, e};
  const auto& keys = layout.keyFrames;
  auto g = std::lower_bound(keys.begin(), keys.end(), a);
  if (g != keys.end() && *g < e) {
    const int32_t begin = layout.framePacket[size_t(*g)];
    // Candidate ends: every later key frame, and the end of the stream when the part reaches it.
    std::vector<int32_t> ends(g + 1, std::upper_bound(keys.begin(), keys.end(), e));
    if (e >= n) ends.push_back(n);
    for (auto h = ends.rbegin(); h != ends.rend(); ++h) {
      const int32_t endPacket = PacketEnd(layout, *h);
      int32_t copiedEnd = 0;
      if (!CopiedFrames(layout, begin, endPacket, *g, &copiedEnd) || copiedEnd > e || copiedEnd <= *g) continue;
      part->head = {a, *g};
      part->copyBegin = begin;
      part->copyEnd = endPacket;
      part->copyFirstFrame = *g;
      part->tail = {copiedEnd, e};
      return;
    }
  }
  part->head = {a, e};  // no whole group of pictures inside: the part is re-encoded
}

void AddEncoded(CutPlan& plan, FrameSpan span, const VideoLayout& layout, int64_t shift) {
  for (int32_t f = span.first; f < span.end; ++f) {
    plan.video.push_back({-1, f, layout.frameTime[size_t(f)] - shift, 0});
  }
}

// Decode times: the i-th frame of the output is decoded at the i-th smallest presentation
// time less the largest reordering delay, so that decode times rise and none comes after its
// presentation, across the joins as well as inside each copied piece.
void AssignDecodeTimes(CutPlan& plan) {
  std::vector<int64_t> sorted;
  std::vector<size_t> starts;
  for (size_t i = 0; i < plan.video.size(); ++i) {
    const OutputVideo& v = plan.video[i];
    if (v.frame >= 0) {
      sorted.push_back(v.pts);
      starts.push_back(i);
    }
  }
  std::sort(sorted.begin(), sorted.end());
  int64_t delay = 0;
  for (size_t i = 0; i < starts.size(); ++i) delay = std::max(delay, sorted[i] - plan.video[starts[i]].pts);
  int64_t last = INT64_MIN;
  size_t next = 0;
  for (size_t i = 0; i < plan.video.size(); ++i) {
    OutputVideo& v = plan.video[i];
    int64_t dts = next < starts.size() && starts[next] == i ? sorted[next++] - delay : last + 1;
    if (last != INT64_MIN && dts <= last) dts = last + 1;
    v.dts = dts;
    v.pts = std::max(v.pts, dts);
    last = dts;
  }
}

}  // namespace

bool CutPlan::NeedsEncoder() const {
  for (const CutPart& p : parts)
    if (!p.head.Empty() || !p.tail.Empty()) return true;
  return false;
}

CutPlan BuildCutPlan(const VideoLayout& layout, const FrameRanges& breaks, bool exact) {
  CutPlan plan;
  const int32_t n = layout.FrameCount();
  // The programme: the frames between the breaks.
  std::vector<FrameSpan> kept;
  int32_t position = 0;
  for (const auto& [first, last] : breaks) {
    if (first > position) kept.push_back({position, first});
    position = std::max(position, last + 1);
  }
  if (position < n) kept.push_back({position, n});

  for (const FrameSpan& k : kept) {
    CutPart part;
    if (exact) {
      ExactPart(layout, k.first, k.end, &part);
    } else if (!KeyFramePart(layout, k.first, k.end, &part)) {
      continue;
    }
    // A break that shrank to nothing at the key frames joins its neighbours into one part.
    if (!exact && !plan.parts.empty() && plan.parts.back().copyEnd == part.copyBegin) {
      plan.parts.back().copyEnd = part.copyEnd;
      plan.parts.back().frames.end = part.frames.end;
      continue;
    }
    plan.parts.push_back(part);
  }

  int64_t outStart = layout.frameTime.front();
  for (CutPart& part : plan.parts) {
    part.start = layout.frameTime[size_t(part.frames.first)];
    part.end = layout.FrameEnd(part.frames.end - 1);
    part.shift = part.start - outStart;
    part.openStart = part.frames.first == 0;
    part.openEnd = part.frames.end >= n;
    outStart += part.end - part.start;
    plan.keptFrames += part.frames.end - part.frames.first;
  }
  plan.keptDuration = outStart - layout.frameTime.front();
  plan.removedDuration = layout.FrameEnd(n - 1) - layout.frameTime.front() - plan.keptDuration;

  plan.slotOfPacket.assign(layout.packets.size(), -1);
  for (const CutPart& part : plan.parts) {
    AddEncoded(plan, part.head, layout, part.shift);
    for (int32_t d = part.copyBegin; d < part.copyEnd; ++d) {
      const VideoPacket& p = layout.packets[size_t(d)];
      if (p.frame < part.copyFirstFrame) continue;
      plan.slotOfPacket[size_t(d)] = int32_t(plan.video.size());
      plan.video.push_back({d, p.startsFrame ? p.frame : -1, p.time - part.shift, 0});
    }
    AddEncoded(plan, part.tail, layout, part.shift);
  }
  AssignDecodeTimes(plan);
  return plan;
}
