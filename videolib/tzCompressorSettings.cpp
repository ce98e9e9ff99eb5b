/*
 * Holds a compressor choice and moves it between the user, an encoder and a byte block. Choose
 * fills the fields from a console menu and captures the chosen encoder's state; OpenCompressor
 * creates that encoder again and gives the state back. Serialize and Deserialize use the same
 * field order, so a change to one needs the same change in the other.
 */
#include "videolib/tzCompressorSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mediatypes/tzFourCC.h"
#include "platform/VideoEncoder.h"
#include "videolib/tzText.h"

namespace {
// The pointer is taken by reference and moves on 4 bytes, so successive calls lay out successive
// fields.
void Put32(uint8_t*& p, uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t*& p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  p += 4;
  return v;
}
}  // namespace

bool tzCompressorSettings::Choose(const tzBitmapInfoHeader*) {
  std::vector<CompressorInfo> list = VideoEncoder::List();
  std::printf("Choose compressor:\n");
  std::printf("  0: Uncompressed RGB\n");
  for (size_t i = 0; i < list.size(); ++i) std::printf("  %zu: %s - %s\n", i + 1, list[i].name.c_str(), list[i].description.c_str());
  std::printf("Choice: ");
  std::fflush(stdout);
  char line[64];
  if (!std::fgets(line, sizeof line, stdin)) return false;
  char* end = nullptr;
  long choice = std::strtol(line, &end, 10);
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  // Rejects an empty answer, trailing text such as "2x" and numbers outside the menu, before any
  // field is changed.
  if (end == line || *end != '\0' || choice < 0 || choice > long(list.size())) return false;
  if (choice == 0) {
    type = tzFourCC("vidc");
    handler = tzFourCC("DIB ");
    state.clear();
  } else {
    // The menu counts compressors from 1 because 0 means uncompressed.
    const CompressorInfo& c = list[size_t(choice - 1)];
    type = c.type;
    handler = c.handler;
    auto encoder = VideoEncoder::Open(type, handler);
    state = encoder ? encoder->GetState() : std::vector<uint8_t>();
  }
  stateSize = int(state.size());
  quality = -1;
  dataRate = 0;
  return true;
}

std::unique_ptr<VideoEncoder> tzCompressorSettings::OpenCompressor() const {
  auto encoder = VideoEncoder::Open(type, handler);
  if (encoder && stateSize > 0) encoder->SetState(state);
  return encoder;
}

void tzCompressorSettings::GetName(char* text, int size) const {
  auto encoder = OpenCompressor();
  if (!encoder)
    tzFormatText(text, size, "%s", "Uncompressed RGB");
  else
    tzFormatText(text, size, "%s", encoder->Info().name.substr(0, 15).c_str());
}

// With a null buffer only the size needed is returned, so a caller can ask first and allocate
// then.
int tzCompressorSettings::Serialize(void* out) const {
  int n = stateSize > 0 ? stateSize : 0;
  if (!out) return 24 + n;
  uint8_t* p = static_cast<uint8_t*>(out);
  // The first field does not count its own 4 bytes: 10 state bytes give 30 here and 34 in all.
  Put32(p, uint32_t(n + 20));
  Put32(p, type);
  Put32(p, handler);
  Put32(p, uint32_t(quality));
  Put32(p, uint32_t(dataRate));
  Put32(p, uint32_t(n));
  if (n > 0) std::memcpy(p, state.data(), size_t(n));
  return 24 + n;
}

int tzCompressorSettings::Deserialize(const void* in, int size) {
  if (!in || size < 24) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(in);
  int64_t declared = int32_t(Get32(p));
  // The declared size excludes its own field, hence the 4: a declared 30 needs a block of at least
  // 34 bytes.
  if (int64_t(size) - 4 < declared) return 0;
  uint32_t t = Get32(p), h = Get32(p);
  // Read into locals first, so a rejected block leaves the settings unchanged.
  int q = int(Get32(p)), r = int(Get32(p)), n = int(Get32(p));
  // The state must lie inside the block and agree with the block's own size.
  if (n > 0 && (int64_t(n) + 20 > declared || int64_t(n) + 24 > size)) return 0;
  type = t;
  handler = h;
  quality = q;
  dataRate = r;
  stateSize = n > 0 ? n : 0;
  // p now stands just past the 24 fixed bytes, at the state.
  state.assign(p, p + stateSize);
  return 24 + stateSize;
}
