// The script engine on arbitrary text: tokenizer, parser and evaluator, then a few frames
// (first, last, middle, and numbers outside the clip) of a resulting clip of moderate size.
// It runs in an empty folder of its own, so that the sources and imports a script names find
// nothing of the caller's files.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Script.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

class GreyClip : public Clip {
 public:
  GreyClip() { info.width = 32, info.height = 16, info.frameCount = 100; }
  const ClipInfo& Info() const override { return info; }
  bool GetFrame(int, uint8_t* dst) override {
    std::fill(dst, dst + ClipFrameSize(info), uint8_t(128));
    return true;
  }

 private:
  ClipInfo info;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterFuzzWorkingDir();
  MediaSourceOptions options;
  options.useIndexCache = false;
  options.showProgress = false;
  ScriptEngine engine(options);
  engine.SetClip("src", std::make_shared<GreyClip>());
  std::string error;
  ClipPtr clip = engine.EvaluateText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.avs", &error);
  if (!clip || clip->Info().frameCount <= 0 || ClipFrameSize(clip->Info()) > (size_t(4) << 20)) return 0;
  const int count = clip->Info().frameCount;
  std::vector<uint8_t> frame(ClipFrameSize(clip->Info()));
  for (int n : {0, count - 1, count / 2, count, -1}) clip->GetFrame(n, frame.data());
  return 0;
}
