#include "tools/vantrel-cut/Layout.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/MediaAv.h"
#include "platform/MediaIndex.h"
#include "platform/MediaSource.h"
#include "tools/vantrel-cut/H264Units.h"
#include "tools/vantrel-cut/Progress.h"

int64_t VideoLayout::FramePeriod() const {
  return std::max<int64_t>(1, av_rescale_q(1, AVRational{rateDen, rateNum}, timeBase));
}

int64_t VideoLayout::FrameEnd(int32_t n) const {
  if (n + 1 < FrameCount()) return frameTime[size_t(n) + 1];
  return frameTime[size_t(n)] + FramePeriod();
}

bool BuildVideoLayout(const std::string& path, VideoLayout* layout, std::string* error) {
  MediaSourceOptions options;
  options.showProgress = true;
  MediaIndexPtr index = LoadOrBuildMediaIndex(path, options, error);
  if (!index) return false;

  MediaInput input;
  std::string why;
  if (!OpenMediaInput(path, index->stream, &input, &why)) {
    *error = "cannot open '" + path + "': " + why;
    return false;
  }
  layout->stream = index->stream;
  layout->timeBase = input.Stream()->time_base;
  layout->rateNum = index->rateNum;
  layout->rateDen = index->rateDen;

  // The index names each frame by the byte position and timestamp of its first packet. Damaged
  // streams and parsers that cut one packet into several give some frames the same identity
  // (no position, no timestamp): such frames are taken by those packets in turn.
  std::map<std::pair<int64_t, int64_t>, std::vector<int32_t>> framesOf;
  for (size_t i = 0; i < index->frames.size(); ++i)
    framesOf[{index->frames[i].pos, index->frames[i].ptsId}].push_back(int32_t(i));
  for (auto& [identity, frames] : framesOf) std::reverse(frames.begin(), frames.end());  // taken from the back
  layout->frameTime.resize(index->frames.size());
  for (size_t i = 0; i < index->frames.size(); ++i) layout->frameTime[i] = index->frames[i].time;
  layout->framePacket.assign(index->frames.size(), -1);

  // H.264 streams are joined at IDR pictures only (see H264HasIdr).
  const AVCodecParameters* par = input.Stream()->codecpar;
  const bool h264 = par->codec_id == AV_CODEC_ID_H264;
  const H264Packing packing = H264PackingOf(par->extradata, par->extradata_size);

  Progress progress("reading", avio_size(input.format->pb));
  AvPacketPtr pkt(av_packet_alloc());
  int32_t current = -1;  // frame of the latest packet that started one
  int rc;
  while ((rc = av_read_frame(input.format.get(), pkt.get())) >= 0 || rc == AVERROR(EAGAIN)) {
    if (rc < 0) continue;
    if (pkt->stream_index == index->stream) {
      VideoPacket p;
      p.pos = pkt->pos;
      p.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      if (p.key && h264) p.key = H264HasIdr(packing, pkt->data, pkt->size);
      auto it = framesOf.find({pkt->pos, PtsIdOf(pkt->pts)});
      if (it != framesOf.end() && !it->second.empty()) {
        current = it->second.back();
        it->second.pop_back();
        p.frame = current;
        p.startsFrame = true;
        p.time = layout->frameTime[size_t(current)];
        layout->framePacket[size_t(current)] = int32_t(layout->packets.size());
      } else if (current >= 0) {
        // A second field, or a packet the decoder folds into the picture before it: it
        // travels with that frame.
        p.frame = current;
        p.time = layout->frameTime[size_t(current)];
      }
      layout->packets.push_back(p);
      if ((layout->packets.size() & 255) == 0) progress.Update(avio_tell(input.format->pb));
    }
    av_packet_unref(pkt.get());
  }
  progress.Done();
  // A frame no packet names (its data was lost or garbled) travels with the frame before it,
  // as a packet without a frame does, and is no place to cut.
  int32_t missing = 0, previous = -1;
  for (size_t i = 0; i < layout->framePacket.size(); ++i) {
    if (layout->framePacket[i] < 0) {
      ++missing;
      layout->framePacket[i] = previous;
      continue;
    }
    previous = layout->framePacket[i];
    if (layout->packets[size_t(previous)].key) layout->keyFrames.push_back(int32_t(i));
  }
  if (previous < 0) {
    *error = "no frame of the index of '" + path + "' matches a packet of its video stream";
    return false;
  }
  for (size_t i = 0; i < layout->framePacket.size() && layout->framePacket[i] < 0; ++i) layout->framePacket[i] = 0;
  layout->framesWithoutPacket = missing;
  if (layout->keyFrames.empty() || layout->keyFrames.front() != 0) {
    // Decoding starts at the first frame whatever its packet says.
    layout->keyFrames.insert(layout->keyFrames.begin(), 0);
  }
  return true;
}
