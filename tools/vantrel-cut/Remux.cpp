/*
 * Reads the recording once from start to end and sends its packets along one of two paths. Video
 * packets are matched by decode index to a slot of the plan and take that slot's timestamps, while
 * audio and subtitle packets are placed by time and shifted with the part that holds them.
 * Re-encoded spans are queued before reading starts and spliced in when the decode index reaches
 * their trigger, so copied and encoded video share one running slot counter. Both paths end in the
 * same write step, which keeps decode times rising and converts time bases. The output's streams
 * are fixed once its header is written, so everything that decides them comes first.
 */
#include "tools/vantrel-cut/Remux.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/AvError.h"
#include "platform/MediaAv.h"
#include "tools/common/MessageText.h"
#include "tools/vantrel-cut/H264Units.h"
#include "tools/vantrel-cut/Progress.h"
#include "tools/vantrel-cut/SegmentEncoder.h"

namespace {

// Returns false so that a failing step can set its reason and leave in one statement.
bool Fail(std::string* error, const std::string& what, int rc) {
  *error = what + ": " + AvErrorText(rc);
  return false;
}

// A stream of the output and where its packets go.
struct StreamMap {
  int output = -1;       // -1: left out
  // Counted in the input stream's time base, after the shift; INT64_MIN means that nothing was
  // written yet.
  int64_t lastDts = INT64_MIN;
  int64_t lastTime = AV_NOPTS_VALUE;  // stream time base, for packets without timestamps
  // Added to lastTime to place a packet without timestamps: after one at 9000 lasting 1920, the
  // next is taken to start at 10920. Both values are from before the shift, so they follow the
  // input's timeline.
  int64_t lastDuration = 0;
};

// The re-encoded spans in output order, each written just before the copied packet it
// precedes (or at the end).
struct EncodeEvent {
  int32_t trigger;  // decode index of the video packet before which the frames are written
  FrameSpan frames;
};

// Serves a single Run, since its counters and queues are not reset. It keeps references to the
// layout and the plan, which must outlive it.
class CutWriter {
 public:
  CutWriter(const VideoLayout& layout, const CutPlan& plan) : layout(layout), plan(plan) {}
  bool Run(const std::string& inputPath, const CutOutput& output, const char* muxer, std::string* error);

 private:
  bool OpenOutput(const CutOutput& output, const char* muxer, std::string* error);
  bool WriteVideo(AVPacket* pkt, int32_t slot, bool copied, std::string* error);
  bool WriteOther(AVPacket* pkt, std::string* error);
  bool EncodeUpTo(int32_t decodeIndex, std::string* error);
  bool Write(AVPacket* pkt, int inStream, std::string* error);
  const CutPart* PartAt(int64_t time) const;

  const VideoLayout& layout;
  const CutPlan& plan;
  AvFormatPtr in;
  AvOutputPtr out;
  std::vector<StreamMap> streams;   // one per stream the input had when the output opened
  std::vector<bool> lateStreams;     // streams added later, reported once each
  std::vector<EncodeEvent> events;
  size_t nextEvent = 0;
  // Also the number of video packets written so far, which Run compares with the plan at the end.
  int32_t nextSlot = 0;  // the next output video packet to write
  // True while the last video packet written came from the encoder.
  bool afterEncoded = false;
  H264Packing packing;
  // Keeps a pointer to codec parameters owned by `in`, so `in` has to stay open while spans are
  // encoded.
  SegmentEncoder encoder;
};

// Whether the muxer gets all it needs to declare the stream.
bool Describable(const AVCodecParameters* par) {
  if (par->codec_id == AV_CODEC_ID_NONE) return false;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) return par->sample_rate > 0 && par->ch_layout.nb_channels > 0;
  // A subtitle stream needs no more than a known codec here.
  return true;
}

// Declares the kept streams, opens the file and writes the header, in that order, because the
// muxer takes its streams from what exists when the header is written. The input must have been
// probed before, as the codec parameters are copied from it.
bool CutWriter::OpenOutput(const CutOutput& output, const char* muxer, std::string* error) {
  const std::string name = Quoted(output.name);
  AVFormatContext* raw = nullptr;
  int rc = avformat_alloc_output_context2(&raw, nullptr, muxer, output.path.c_str());
  if (rc < 0 || !raw) return Fail(error, std::string("cannot write ") + muxer + " files", rc);
  out.reset(raw);
  av_dict_copy(&out->metadata, in->metadata, 0);
  // The size stays as it is from here on; Run recognises a stream that appeared later by an index
  // beyond it.
  streams.resize(in->nb_streams);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* s = in->streams[i];
    const AVMediaType type = s->codecpar->codec_type;
    const bool keep = int(i) == layout.stream || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE;
    if (!keep) {
      std::printf("leaving out stream %u (%s %s)\n", i, av_get_media_type_string(type) ? av_get_media_type_string(type) : "unknown",
                  avcodec_get_name(s->codecpar->codec_id));
      continue;
    }
    if (int(i) != layout.stream && !Describable(s->codecpar)) {
      // Damaged data can look like the start of a stream the demuxer then knows nothing of.
      std::printf("leaving out stream %u (%s %s): its format is unknown\n", i, av_get_media_type_string(type),
                  avcodec_get_name(s->codecpar->codec_id));
      continue;
    }
    // Only a clear 0 counts as a refusal. A negative answer means that the muxer cannot tell, and
    // the stream is then tried.
    if (avformat_query_codec(out->oformat, s->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
      std::printf("leaving out stream %u: %s cannot carry %s\n", i, muxer, avcodec_get_name(s->codecpar->codec_id));
      // An audio or subtitle stream can be dropped with a message, but without its video the cut
      // is pointless.
      if (int(i) == layout.stream) {
        *error = std::string(muxer) + " files cannot carry " + avcodec_get_name(s->codecpar->codec_id) + " video";
        return false;
      }
      continue;
    }
    AVStream* o = avformat_new_stream(out.get(), nullptr);
    if (!o) return *error = "out of memory", false;
    rc = avcodec_parameters_copy(o->codecpar, s->codecpar);
    if (rc < 0) return Fail(error, "cannot copy the stream parameters", rc);
    // Tags belong to a container format; zero lets the muxer pick its own for this codec.
    o->codecpar->codec_tag = 0;
    // Only a request: writing the header may change it, which is why Write rescales to the value
    // the output stream has by then.
    o->time_base = s->time_base;
    o->disposition = s->disposition;
    o->sample_aspect_ratio = s->sample_aspect_ratio;
    o->avg_frame_rate = s->avg_frame_rate;
    o->r_frame_rate = s->r_frame_rate;
    av_dict_copy(&o->metadata, s->metadata, 0);
    // Output indexes have no gaps: when input stream 1 of 0 to 2 is left out, input stream 2
    // becomes output stream 1.
    streams[i].output = o->index;
  }
  if (!(out->oformat->flags & AVFMT_NOFILE)) {
    rc = avio_open(&out->pb, output.path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return Fail(error, "cannot create " + name, rc);
  }
  rc = avformat_write_header(out.get(), nullptr);
  if (rc < 0) return Fail(error, "cannot write the header of " + name, rc);
  return true;
}

// Finds the part that holds a time given in the layout's time base, or null when the time falls
// into a removed stretch. The parts must be sorted by start.
const CutPart* CutWriter::PartAt(int64_t time) const {
  const auto& parts = plan.parts;
  if (parts.empty()) return nullptr;
  // Finds the first part that starts after the time, so the candidate is the one before it. With
  // parts [0, 100) and [200, 300), time 200 gives the second part, and time 150 gives the first,
  // which the end check then rejects unless that part has an open end.
  auto it = std::upper_bound(parts.begin(), parts.end(), time, [](int64_t t, const CutPart& p) { return t < p.start; });
  // A time before the first part still belongs to it when its start is open, so early sound is not
  // lost.
  if (it == parts.begin()) return parts.front().openStart ? &parts.front() : nullptr;
  const CutPart& p = *(it - 1);
  return time < p.end || p.openEnd ? &p : nullptr;
}

// Takes a packet whose times are in the input stream's time base and already on the output's
// timeline, and hands it to the muxer.
bool CutWriter::Write(AVPacket* pkt, int inStream, std::string* error) {
  StreamMap& map = streams[size_t(inStream)];
  // Every stream's decode times rise, whatever rounding did at a join.
  if (pkt->dts != AV_NOPTS_VALUE) {
    // With the last decode time at 500, a packet with decode time 498 and display time 499 gets
    // 501 for both, since a packet must not be shown before it is decoded.
    if (map.lastDts != INT64_MIN && pkt->dts <= map.lastDts) pkt->dts = map.lastDts + 1;
    if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < pkt->dts) pkt->pts = pkt->dts;
    map.lastDts = pkt->dts;
  }
  AVStream* o = out->streams[map.output];
  av_packet_rescale_ts(pkt, in->streams[inStream]->time_base, o->time_base);
  pkt->stream_index = map.output;
  // The byte position referred to the input file and means nothing in the output.
  pkt->pos = -1;
  // Takes over the packet's data and leaves the packet blank, so the caller's later unref does no
  // harm.
  int rc = av_interleaved_write_frame(out.get(), pkt);
  if (rc < 0) return Fail(error, "cannot write the output", rc);
  return true;
}

// Writes one video packet into the plan's next slot. Slots must arrive without gaps or repeats,
// because the plan's timestamps are assigned by slot alone; a mismatch stops the cut rather than
// giving pictures wrong times.
bool CutWriter::WriteVideo(AVPacket* pkt, int32_t slot, bool copied, std::string* error) {
  if (slot != nextSlot) {
    *error = "video packets out of order (packet " + std::to_string(slot) + ", expected " + std::to_string(nextSlot) + ")";
    return false;
  }
  const OutputVideo& v = plan.video[size_t(slot)];
  ++nextSlot;
  pkt->pts = v.pts;
  pkt->dts = v.dts;
  // Zero means unknown; the input's duration may no longer fit the distance to the next packet.
  pkt->duration = 0;
  // A copied key frame after re-encoded ones gets the stream's own parameter sets back, since
  // the re-encoded frames brought their own.
  if (copied && afterEncoded && in->streams[layout.stream]->codecpar->codec_id == AV_CODEC_ID_H264 &&
      !packing.parameterSets.empty() && !H264HasSps(packing, pkt->data, pkt->size)) {
    AvPacketPtr joined(av_packet_alloc());
    const int size = int(packing.parameterSets.size()) + pkt->size;
    if (!joined || av_new_packet(joined.get(), size) < 0) return *error = "out of memory", false;
    std::memcpy(joined->data, packing.parameterSets.data(), packing.parameterSets.size());
    std::memcpy(joined->data + packing.parameterSets.size(), pkt->data, size_t(pkt->size));
    // Carries over the key frame flag and the timestamps set above, so this has to come before the
    // unref.
    av_packet_copy_props(joined.get(), pkt);
    av_packet_unref(pkt);
    av_packet_move_ref(pkt, joined.get());
  }
  // Cleared by the first copied packet, so the parameter sets are put in at most once after each
  // encoded span.
  afterEncoded = !copied;
  return Write(pkt, layout.stream, error);
}

// Encodes and writes the queued spans whose trigger has been reached, in queue order. The packets
// take the slots from nextSlot onwards, so the plan must hold one slot for each frame of a span at
// that place.
bool CutWriter::EncodeUpTo(int32_t decodeIndex, std::string* error) {
  while (nextEvent < events.size() && events[nextEvent].trigger <= decodeIndex) {
    const FrameSpan span = events[nextEvent++].frames;
    std::vector<AvPacketPtr> packets;
    if (!encoder.Encode(span.first, span.end, &packets, error)) return false;
    for (AvPacketPtr& p : packets) {
      if (!WriteVideo(p.get(), nextSlot, /*copied=*/false, error)) return false;
    }
  }
  return true;
}

// Places a packet by its own time and moves it with its part. A packet that falls between parts,
// or cannot be placed, is dropped and still counts as success.
bool CutWriter::WriteOther(AVPacket* pkt, std::string* error) {
  StreamMap& map = streams[size_t(pkt->stream_index)];
  const AVStream* s = in->streams[pkt->stream_index];
  int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  if (t == AV_NOPTS_VALUE) {
    if (map.lastTime == AV_NOPTS_VALUE) return true;  // nothing to place it by
    t = map.lastTime + map.lastDuration;
    pkt->pts = pkt->dts = t;
  }
  // Recorded before the part is looked up, so the estimate for packets without timestamps keeps
  // running through removed stretches.
  map.lastTime = t;
  map.lastDuration = pkt->duration;
  // Audio goes with the part that holds the middle of the packet, so that each part's sound
  // starts with its first picture to within half a packet.
  const int64_t middle = s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? t + pkt->duration / 2 : t;
  const CutPart* part = PartAt(av_rescale_q(middle, s->time_base, layout.timeBase));
  if (!part) return true;
  // Part times are in the video's time base, so the shift is converted back to this stream's units
  // before it is subtracted.
  const int64_t shift = av_rescale_q(part->shift, layout.timeBase, s->time_base);
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= shift;
  return Write(pkt, pkt->stream_index, error);
}

bool CutWriter::Run(const std::string& path, const CutOutput& output, const char* muxer, std::string* error) {
  const std::string name = Quoted(output.name);
  AVFormatContext* raw = nullptr;
  int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (rc < 0) return Fail(error, "cannot open '" + path + "'", rc);
  in.reset(raw);
  rc = avformat_find_stream_info(in.get(), nullptr);
  if (rc < 0) return Fail(error, "cannot read '" + path + "'", rc);
  if (layout.stream >= int(in->nb_streams)) return *error = "the video stream of '" + path + "' is missing", false;
  const AVStream* video = in->streams[layout.stream];
  if (video->codecpar->codec_id == AV_CODEC_ID_H264)
    packing = H264PackingOf(video->codecpar->extradata, video->codecpar->extradata_size);

  for (const CutPart& part : plan.parts) {
    // Serves a part with nothing to copy: its frames go in when reading reaches the packet of its
    // first frame.
    const int32_t whole = layout.framePacket[size_t(part.frames.first)];
    if (!part.head.Empty()) events.push_back({part.copyEnd > part.copyBegin ? part.copyBegin : whole, part.head});
    // With copied packets 120 up to 300 (end excluded), the head is written before packet 120 and
    // the tail before packet 300, just after the last copied one.
    if (!part.tail.Empty()) events.push_back({part.copyEnd, part.tail});
  }
  // EncodeUpTo stops at the first span that is not due, so triggers must not fall: 300 followed by
  // 290 becomes 300 and 300.
  for (size_t i = 1; i < events.size(); ++i) events[i].trigger = std::max(events[i].trigger, events[i - 1].trigger);
  // Opened only when there is something to encode, and before the output, so that video it cannot
  // handle fails before a file is created.
  if (!events.empty() && !encoder.Open(path, video, error)) return false;
  if (!OpenOutput(output, muxer, error)) return false;

  Progress progress("cutting", avio_size(in->pb));
  AvPacketPtr pkt(av_packet_alloc());
  if (!pkt) return *error = "out of memory", false;
  int32_t decodeIndex = 0;
  while ((rc = av_read_frame(in.get(), pkt.get())) >= 0 || rc == AVERROR(EAGAIN)) {
    if (rc < 0) continue;
    bool ok = true;
    if (pkt->stream_index == layout.stream) {
      // The plan knows packets only by their decode index, so each one must lie at the byte
      // position the layout recorded for that index.
      if (size_t(decodeIndex) >= layout.packets.size() || layout.packets[size_t(decodeIndex)].pos != pkt->pos) {
        *error = "'" + path + "' reads differently from its first reading (did it change?)";
        return false;
      }
      // Done even when this packet is not copied, since a tail's trigger is the packet after the
      // last copied one.
      ok = EncodeUpTo(decodeIndex, error);
      const int32_t slot = plan.slotOfPacket[size_t(decodeIndex)];
      if (ok && slot >= 0) ok = WriteVideo(pkt.get(), slot, /*copied=*/true, error);
      // Counts dropped packets too, to stay in step with the layout.
      ++decodeIndex;
    } else if (size_t(pkt->stream_index) >= streams.size()) {
      // A stream that starts mid-recording (a new programme table): the output's streams
      // were fixed when it was opened.
      if (size_t(pkt->stream_index) >= lateStreams.size()) {
        lateStreams.resize(size_t(pkt->stream_index) + 1);
      }
      if (!lateStreams[size_t(pkt->stream_index)]) {
        lateStreams[size_t(pkt->stream_index)] = true;
        const AVCodecParameters* par = in->streams[pkt->stream_index]->codecpar;
        const char* type = av_get_media_type_string(par->codec_type);
        std::printf("leaving out stream %d (%s %s): it starts in the middle of the recording\n", pkt->stream_index,
                    type ? type : "unknown", avcodec_get_name(par->codec_id));
      }
    } else if (streams[size_t(pkt->stream_index)].output >= 0) {
      ok = WriteOther(pkt.get(), error);
    }
    av_packet_unref(pkt.get());
    if (!ok) return false;
    progress.Update(avio_tell(in->pb));
  }
  if (rc != AVERROR_EOF) return Fail(error, "cannot read '" + path + "'", rc);
  // Writes the spans whose trigger lies past the last packet, such as a tail at the very end of
  // the recording.
  if (!EncodeUpTo(INT32_MAX, error)) return false;
  progress.Done();
  if (size_t(nextSlot) != plan.video.size()) {
    *error = "'" + path + "' ended early: " + std::to_string(plan.video.size() - size_t(nextSlot)) +
             " video packets were not found";
    return false;
  }
  rc = av_write_trailer(out.get());
  if (rc < 0) return Fail(error, "cannot finish " + name, rc);
  if (out->pb) {
    // Buffered data may fail to reach the disk only now, so the error state is checked after the
    // flush.
    avio_flush(out->pb);
    if (out->pb->error < 0) return Fail(error, "cannot write " + name, out->pb->error);
  }
  // Closed here rather than on destruction so that a failure can be reported, and so that the file
  // is complete before the caller renames it.
  rc = out->pb && !(out->oformat->flags & AVFMT_NOFILE) ? avio_closep(&out->pb) : 0;
  if (rc < 0) return Fail(error, "cannot write " + name, rc);
  return true;
}

}  // namespace

bool WriteCut(const std::string& inputPath, const CutOutput& output, const char* muxer,
              const VideoLayout& layout, const CutPlan& plan, std::string* error) {
  CutWriter writer(layout, plan);
  return writer.Run(inputPath, output, muxer, error);
}

// The returned names are string constants or belong to libavformat, so they stay valid after the
// input is closed again. The input is opened only when the output's name decides nothing.
const char* ChooseMuxer(const std::string& inputPath, const std::string& outputPath, std::string* error) {
  if (const AVOutputFormat* f = av_guess_format(nullptr, outputPath.c_str(), nullptr)) return f->name;
  AVFormatContext* raw = nullptr;
  int rc = avformat_open_input(&raw, inputPath.c_str(), nullptr, nullptr);
  if (rc < 0) {
    Fail(error, "cannot open '" + inputPath + "'", rc);
    return nullptr;
  }
  AvFormatPtr in(raw);
  const std::string name = in->iformat->name;
  // Demuxers that read several containers name them all; the muxer is the family's main one.
  static const struct {
    const char* demuxer;
    const char* muxer;
  } kFamilies[] = {{"mpegts", "mpegts"}, {"matroska,webm", "matroska"}, {"mov,mp4,m4a,3gp,3g2,mj2", "mp4"},
                   {"avi", "avi"},       {"mpeg", "vob"},               {"flv", "flv"}};
  for (const auto& f : kFamilies)
    if (name == f.demuxer) return f.muxer;
  // Tries a muxer with the same name as the demuxer for formats outside the table.
  if (const AVOutputFormat* f = av_guess_format(name.c_str(), nullptr, nullptr)) return f->name;
  *error = "cannot write " + name + " files; give OUTPUT an extension such as .ts, .mkv or .mp4";
  return nullptr;
}
