/*
 * Walks the units of an H.264 packet in either packing and rewrites start codes as lengths.
 * H264PackingOf comes first: the H264Packing it returns steers the other calls, choosing the walk
 * in ForEachUnit and the prefix in AppendUnit. Visitors get each unit without its prefix, as a
 * pointer into the caller's buffer, and nothing is kept between calls.
 */
#include "tools/vantrel-cut/H264Units.h"

namespace {

constexpr int kIdr = 5;
constexpr int kSps = 7;

void AppendUnit(std::vector<uint8_t>& out, const H264Packing& packing, const uint8_t* unit, size_t size) {
  if (packing.lengthPrefixed) {
    // Most significant byte first: a size of 300 in four bytes is 0, 0, 1, 44.
    for (int i = packing.lengthSize - 1; i >= 0; --i) out.push_back(uint8_t(size >> (8 * i)));
  } else {
    out.insert(out.end(), {0, 0, 0, 1});
  }
  out.insert(out.end(), unit, unit + size);
}

// Calls visit(unit, size) for every unit of an Annex B buffer.
template <typename Visit>
void ForEachAnnexBUnit(const uint8_t* data, size_t size, Visit visit) {
  size_t i = 0;
  auto nextStart = [&](size_t from) {
    for (size_t k = from; k + 3 <= size; ++k)
      if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) return k;
    return size;
  };
  i = nextStart(0);
  while (i < size) {
    const size_t begin = i + 3;
    size_t end = nextStart(begin);
    // The next start is kept before end moves back over the zeros. In 0 0 0 1 the search finds the
    // last three bytes, so the first zero is trimmed from the unit before.
    const size_t next = end;
    while (end > begin && data[end - 1] == 0) --end;  // zero bytes before the next start code
    if (end > begin) visit(data + begin, end - begin);
    i = next;
  }
}

template <typename Visit>
void ForEachUnit(const H264Packing& packing, const uint8_t* data, size_t size, Visit visit) {
  if (!packing.lengthPrefixed) return ForEachAnnexBUnit(data, size, visit);
  size_t i = 0;
  while (i + size_t(packing.lengthSize) <= size) {
    size_t length = 0;
    for (int k = 0; k < packing.lengthSize; ++k) length = (length << 8) | data[i + size_t(k)];
    i += size_t(packing.lengthSize);
    // A length that runs past the buffer ends the walk; the units before it have been visited.
    if (length > size - i) break;
    visit(data + i, length);
    i += length;
  }
}

}  // namespace

H264Packing H264PackingOf(const uint8_t* extradata, int size) {
  H264Packing packing;
  if (!extradata || size <= 0) return packing;
  if (extradata[0] != 1) {  // start codes: the extradata already is SPS and PPS in that packing
    packing.parameterSets.assign(extradata, extradata + size);
    return packing;
  }
  packing.lengthPrefixed = true;
  if (size < 7) return packing;
  packing.lengthSize = (extradata[4] & 3) + 1;
  size_t at = 5;
  const size_t end = size_t(size);
  // First the SPS list, whose count is in the low five bits of its byte, then the PPS list, whose
  // count fills the byte. A truncated entry leaves the sets read so far.
  for (int list = 0; list < 2 && at < end; ++list) {
    int count = list == 0 ? extradata[at] & 0x1f : extradata[at];
    ++at;
    for (; count > 0 && at + 2 <= end; --count) {
      const size_t length = size_t(extradata[at] << 8 | extradata[at + 1]);
      at += 2;
      if (length > end - at) return packing;
      AppendUnit(packing.parameterSets, packing, extradata + at, length);
      at += length;
    }
  }
  return packing;
}

bool H264HasIdr(const H264Packing& packing, const uint8_t* data, int size) {
  bool found = false;
  ForEachUnit(packing, data, size_t(size), [&](const uint8_t* unit, size_t n) {
    // The low five bits of a unit's first byte are its type: 0x65 & 0x1f is 5.
    if (n > 0 && (unit[0] & 0x1f) == kIdr) found = true;
  });
  return found;
}

bool H264HasSps(const H264Packing& packing, const uint8_t* data, int size) {
  bool found = false;
  ForEachUnit(packing, data, size_t(size), [&](const uint8_t* unit, size_t n) {
    if (n > 0 && (unit[0] & 0x1f) == kSps) found = true;
  });
  return found;
}

std::vector<uint8_t> H264FromAnnexB(const H264Packing& packing, const uint8_t* data, int size) {
  if (!packing.lengthPrefixed) return std::vector<uint8_t>(data, data + size);
  std::vector<uint8_t> out;
  out.reserve(size_t(size) + 16);
  ForEachAnnexBUnit(data, size_t(size), [&](const uint8_t* unit, size_t n) { AppendUnit(out, packing, unit, n); });
  return out;
}
