#pragma once
#include <cstdint>
#include <memory>

struct RecordingAnalyzer;

// The frame buffer and luma plane of a stage that reads frames by number, allocated once for
// the whole stage. Stages ask for their frames in ascending order, which lets the source
// decode on instead of seeking.
class StageFrame {
 public:
  explicit StageFrame(RecordingAnalyzer& analyzer);
  StageFrame(const StageFrame&) = delete;
  StageFrame& operator=(const StageFrame&) = delete;

  // Reads frame `index` and returns its luma plane. Asking again for the frame read last
  // reads nothing. A failed read keeps the previous content (zero before the first frame).
  const uint8_t* Read(int index);

  int Width() const { return width; }
  int Height() const { return height; }

 private:
  RecordingAnalyzer& analyzer;
  int width;
  int height;
  int lastIndex = -1;
  bool haveLast = false;
  bool lumaInFrame = false;
  std::unique_ptr<uint8_t[]> frame;
  std::unique_ptr<uint8_t[]> luma;
};
