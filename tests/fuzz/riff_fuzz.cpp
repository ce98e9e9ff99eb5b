// The RIFF/OpenDML parser on arbitrary bytes: the chunk walk, the listing, and a few samples
// and formats of every stream it reports.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "videolib/tzAviOpenDMLParser.h"

// Writes the input to a scratch file and dumps its chunks even if the parser then reports itself
// not ok. A parser that is ok hands out its audio and then its video streams, and the return
// values of their reads are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzScratchFile("input.avi");
  if (!WriteFuzzInput(path, data, size)) return 0;
  tzAviOpenDMLParser parser(path.c_str());
  parser.DumpChunks(FuzzScratchFile("chunks.txt").c_str());
  if (!parser.IsOk()) return 0;
  std::vector<uint8_t> buffer(4096);
  for (StreamKind kind : {StreamKind::Audio, StreamKind::Video}) {
    for (int n = 0; n < parser.CountStreams(kind); ++n) {
      tzOpenDMLRawStream* stream = parser.GetStream(n, kind);
      if (!stream) continue;
      tzStreamInfo info{};
      stream->GetInfo(&info);
      int formatSize = stream->GetFormatSize();
      if (formatSize > 0 && formatSize <= int(buffer.size())) stream->ReadFormat(buffer.data(), formatSize);
      // Asking for 8 bytes whatever the format's real size also covers short and oversized
      // formats.
      stream->ReadFormat(buffer.data(), 8);
      const int64_t start = stream->GetStart(), end = stream->GetEnd();
      for (int64_t wanted : {start - 1, start, start + 1, end, end + 1, (start + end) / 2}) {
        // Positions are 64-bit but the calls take an int, so clamping stops a far position from
        // wrapping into an ordinary index.
        const int index = int(std::clamp<int64_t>(wanted, INT32_MIN, INT32_MAX));
        int got = 0;
        stream->IsKeyFrame(index);
        stream->ReadSample(index, nullptr, 0, &got);
        stream->ReadSample(index, buffer.data(), int(buffer.size()), &got);
      }
    }
  }
  return 0;
}
