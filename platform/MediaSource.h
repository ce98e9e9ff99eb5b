#pragma once
#include <string>

#include "platform/Clip.h"

// Options of a media source opened by the frame server.
struct MediaSourceOptions {
  int decoderThreads = 1;  // 0: as many as the machine has
  bool useIndexCache = true;  // keep the frame index beside the input (or in the user's cache)
  bool showProgress = true;   // print progress while a large file is indexed
};

// Opens a recording (MPEG-TS, MP4, MKV, AVI, ... anything libavformat reads) as a YV12 clip
// with exact frame numbers: frame n read by random access is the same picture as frame n read
// in sequence. Returns null on failure, with a one-line reason in *error
// ("FFMpegSource: cannot open 'x.ts': Invalid data found when processing input").
ClipPtr OpenMediaClip(const std::string& path, const MediaSourceOptions& options, std::string* error);
