// The media source on arbitrary bytes taken for a recording: index it, then read frames in
// order, by jumps and past both ends.
#include <cstdint>
#include <vector>

#include "platform/MediaSource.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzScratchFile("input.ts");
  if (!WriteFuzzInput(path, data, size)) return 0;
  MediaSourceOptions options;
  options.useIndexCache = false;
  options.showProgress = false;
  std::string error;
  ClipPtr clip = OpenMediaClip(path, options, &error);
  if (!clip) return 0;
  const int count = clip->Info().frameCount;
  std::vector<uint8_t> frame(ClipFrameSize(clip->Info()));
  for (int i = 0; i < 3; ++i) clip->GetFrame(i, frame.data());
  for (int n : {count - 1, count / 2, 0, count, -1, count / 3 + 1}) clip->GetFrame(n, frame.data());
  return 0;
}
