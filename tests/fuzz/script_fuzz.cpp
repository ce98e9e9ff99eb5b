// The script engine on arbitrary text: tokenizer, parser and evaluator, then the first and
// the last frame of a resulting clip of moderate size.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Script.h"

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
  ScriptEngine engine;
  engine.SetClip("src", std::make_shared<GreyClip>());
  std::string error;
  ClipPtr clip = engine.EvaluateText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.avs", &error);
  if (!clip || clip->Info().frameCount <= 0 || ClipFrameSize(clip->Info()) > (size_t(4) << 20)) return 0;
  std::vector<uint8_t> frame(ClipFrameSize(clip->Info()));
  clip->GetFrame(0, frame.data());
  clip->GetFrame(clip->Info().frameCount - 1, frame.data());
  return 0;
}
