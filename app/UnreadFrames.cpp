#include "app/UnreadFrames.h"

#include <algorithm>
#include <cstdio>

#include "core/OutputFiles.h"
#include "platform/StoodInFrames.h"

bool ReportUnreadFrames(const std::string& input) {
  bool readable = true;
  for (const StoodInFrames& f : StoodInFrameReport()) {
    const std::string name = PathForMessage(f.file.empty() ? input : f.file);
    // The shot pass reads every frame but the first, so a run that could read at most one
    // frame has seen nothing to analyse.
    if (f.count >= std::max(1, f.frameCount - 1)) {
      std::fprintf(stderr, "cannot read \"%s\": %d of its %d frames could not be decoded\n", name.c_str(), f.count,
                   f.frameCount);
      readable = false;
    } else {
      std::fprintf(stderr,
                   "warning: %d of the %d frames of \"%s\" could not be decoded (the first is frame %d); each "
                   "was analysed as the picture before it\n",
                   f.count, f.frameCount, name.c_str(), f.first);
    }
  }
  return readable;
}
