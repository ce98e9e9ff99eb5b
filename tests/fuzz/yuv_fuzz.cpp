// The raw YUV source on arbitrary bytes. The first four bytes choose the colour type and the
// frame size (so that every type and odd sizes are reached), the rest is the file.
#include <cstdint>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "videolib/tzVideoFrame.h"
#include "videolib/tzYuvFormat.h"
#include "videolib/tzYuvSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int colorType = int(int8_t(data[0])) % 16;
  int width = int(data[1]) - 8;   // a few negative sizes too
  int height = int(data[2]) - 8;
  int jump = data[3];
  const std::string& path = FuzzScratchFile("input.yuv");
  if (!WriteFuzzInput(path, data + 4, size - 4)) return 0;
  tzYuvSource source;
  int code = source.Open(path.c_str(), colorType, width, height);
  char text[512];
  source.GetErrorText(code, text, sizeof text);
  if (code != 0) return 0;
  source.GetDescription(text, sizeof text);
  int count = source.GetFrameCount();
  const size_t frameBytes = size_t(tzFindYuvFormat(colorType)->rowSize(width)) * size_t(height);
  std::vector<unsigned char> buffer(frameBytes + 1);
  source.ReadNextFrame(buffer.data());
  source.ReadFrame(buffer.data(), jump % (count + 2) - 1);
  source.ReadNextFrame(buffer.data());
  source.ReadFrame(buffer.data(), count - 1);
  source.ReadNextFrame(buffer.data());
  tzVideoFrame frame;
  source.ReadVideoFrame(frame, count / 2);
  source.ReadNextVideoFrame(frame);
  return 0;
}
