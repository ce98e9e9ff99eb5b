// The AVI source over the library's own RIFF parser on arbitrary bytes: open, read the first
// frames in order, then jump (to the end, back to the middle, past the end) and read frame
// objects.
#include <cstdint>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "videolib/tzAviSource.h"
#include "videolib/tzVideoFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzScratchFile("input.avi");
  if (!WriteFuzzInput(path, data, size)) return 0;
  tzAviSource source;
  int code = source.Open(path.c_str(), true, false);
  char text[512];
  source.GetErrorText(code, text, sizeof text);
  if (code != 0) return 0;
  source.GetDescription(text, sizeof text);
  std::vector<unsigned char> buffer(size_t(source.GetFrameBytes()));
  for (int i = 0; i < 3; ++i) source.ReadNextFrame(buffer.data());
  int count = source.GetFrameCount();
  for (int index : {count - 1, count / 2, 0, count, -1, 1}) source.ReadFrame(buffer.data(), index);
  tzVideoFrame frame;
  source.ReadVideoFrame(frame, count / 3);
  source.ReadNextVideoFrame(frame);
  source.Close();
  source.ReadNextFrame(buffer.data());
  return 0;
}
