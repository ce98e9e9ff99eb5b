// The library's own RIFF/OpenDML parser and the AVI source over it on arbitrary bytes: the
// chunk listing is written, and a file that opens is read in order and by random access.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "videolib/tzAviOpenDMLParser.h"
#include "videolib/tzAviSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzScratchFile("input.avi");
  if (!WriteFuzzInput(path, data, size)) return 0;
  {
    tzAviOpenDMLParser parser(path.c_str());
    parser.DumpChunks("/dev/null");
    for (int kind : {0, 1})
      for (int n = 0; n < parser.CountStreams(kind); ++n) {
        tzOpenDMLRawStream* s = parser.GetStream(n, kind);
        std::vector<uint8_t> sample(4096);
        for (int i = s->GetStart(); i <= s->GetEnd() && i < s->GetStart() + 8; ++i) {
          int got = 0;
          s->ReadSample(i, sample.data(), int(sample.size()), &got);
          s->IsKeyFrame(i);
        }
      }
  }
  tzAviSource source;
  if (source.Open(path.c_str(), true, false) != 0) return 0;
  std::vector<unsigned char> frame(size_t(source.GetFrameBytes()));
  for (int i = 0; i < 4 && !source.IsEndOfStream(); ++i) source.ReadNextFrame(frame.data());
  int last = source.GetFrameCount() - 1;
  source.ReadFrame(frame.data(), last);
  source.ReadFrame(frame.data(), last / 2);
  return 0;
}
