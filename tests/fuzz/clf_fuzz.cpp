// The classifier file loader on arbitrary bytes; a loaded classifier is also evaluated.
#include <cstdint>

#include "core/ShotClassifier.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzScratchFile("input.clf");
  if (!WriteFuzzInput(path, data, size)) return 0;
  ShotClassifier classifier;
  if (classifier.Load(path.c_str())) {
    FeatureVector features{};
    for (size_t i = 0; i < features.size(); ++i) features[i] = double(i) * 0.25 - 1.0;
    classifier.Evaluate(features.data());
  }
  return 0;
}
