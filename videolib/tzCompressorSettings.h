#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "mediatypes/tzStreamInfo.h"

class VideoEncoder;

// Which compressor an AVI writer uses and how it is configured: type and handler code,
// quality, data rate and the compressor's private state. It can be stored as a byte block
// (Serialize) and restored (Deserialize):
//   32-bit state size + 20, then type, handler, quality, data rate and state size (32 bits
//   each, little-endian), then the state bytes; 24 + state size bytes in all.
class tzCompressorSettings {
 public:
  tzCompressorSettings() = default;

  // Lets the user choose a compressor: a numbered list on standard output, the choice read
  // from standard input. False at end of input or for an answer that is not in the list;
  // the settings are then unchanged.
  bool Choose(const tzBitmapInfoHeader* input);
  // The compressor these settings name, configured with the state; null when there is none
  // (uncompressed).
  std::unique_ptr<VideoEncoder> OpenCompressor() const;
  // The compressor's short name, or "Uncompressed RGB".
  void GetName(char* text, int size) const;
  int Serialize(void* out) const;
  int Deserialize(const void* in, int size);

  uint32_t type = 0;
  uint32_t handler = 0;
  int quality = -1;
  int dataRate = 0;
  int stateSize = 0;
  std::vector<uint8_t> state;
};
