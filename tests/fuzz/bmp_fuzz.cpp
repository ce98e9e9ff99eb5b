// The BMP source on arbitrary bytes: open, read the picture as a buffer and as a frame object.
#include <cstdint>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "videolib/tzBmpSource.h"
#include "videolib/tzVideoFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzScratchFile("input.bmp");
  if (!WriteFuzzInput(path, data, size)) return 0;
  tzBmpSource source;
  int code = source.Open(path.c_str());
  char text[512];
  source.GetErrorText(code, text, sizeof text);
  if (code != 0) return 0;
  source.GetDescription(text, sizeof text);
  size_t row = (size_t(source.GetWidth()) * 3 + 3) & ~size_t(3);
  std::vector<unsigned char> buffer(row * size_t(source.GetHeight()));
  source.ReadNextFrame(buffer.data());
  source.ReadNextFrame(buffer.data());
  source.ReadFrame(buffer.data(), 0);
  source.ReadFrame(buffer.data(), 1);
  tzVideoFrame frame;
  source.ReadVideoFrame(frame, 0);
  return 0;
}
