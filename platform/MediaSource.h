#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clip.h"

class MediaIndex;

// Options of a media source opened by the frame server.
struct MediaSourceOptions {
  int decoderThreads = 1;     // 0: as many as the machine has
  bool useIndexCache = true;  // keep the frame index beside the input (or in the user's cache)
  bool showProgress = true;   // print progress while a large file is indexed
  // An index of the same file obtained before (MediaClipIndex of another clip, or
  // LoadOrBuildMediaIndex): opening then costs no scan. Ignored when it no longer matches the
  // file (size or modification time changed).
  std::shared_ptr<const MediaIndex> index;
};

// Opens a recording (MPEG-TS, MP4, MKV, AVI, ... anything libavformat reads) as a YV12 clip
// with exact frame numbers: frame n read by random access is the same picture as frame n read
// in sequence. Returns null on failure, with a one-line reason in *error
// ("FFMpegSource: cannot open 'x.ts': Invalid data found when processing input").
//
// Frame n is the n-th picture the decoder outputs when it decodes the file from its start
// (pictures it drops, such as those cut at the start of a GOP, do not count). A picture that
// cannot be decoded when reached by random access repeats the picture before it. Every clip
// owns its own demuxer and decoder; clips of one file share only the immutable index, so they
// can be read from different threads.
ClipPtr OpenMediaClip(const std::string& path, const MediaSourceOptions& options, std::string* error);

// The index a clip opened by OpenMediaClip reads from (null for other clips).
std::shared_ptr<const MediaIndex> MediaClipIndex(const Clip& clip);
// FFmpeg's short name of a media clip's video codec ("h264", "hevc", ...); empty for other clips.
std::string MediaClipCodecName(const Clip& clip);
// The file a clip opened by OpenMediaClip reads ("" for other clips).
std::string MediaClipPath(const Clip& clip);

// What the decoders of all clips opened by OpenMediaClip have done since the process began:
// the pictures they put out and the fresh starts from a key (seeks). For telling what a
// stage decoded against the frames it needed.
struct MediaDecodeCounts {
  int64_t pictures = 0;
  int64_t seeks = 0;
};
MediaDecodeCounts MediaDecodeTotals();
