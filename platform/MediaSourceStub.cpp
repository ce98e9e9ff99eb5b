// Placeholder until the media source lands.
#include "platform/MediaSource.h"

ClipPtr OpenMediaClip(const std::string& path, const MediaSourceOptions&, std::string* error) {
  if (error) *error = "FFMpegSource: cannot open '" + path + "': not supported yet";
  return nullptr;
}
