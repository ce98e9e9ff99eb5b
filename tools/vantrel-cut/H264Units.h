#pragma once
// The two ways H.264 access units are packed: with start codes (MPEG-TS, Annex B) or with a
// length before every unit (MP4, Matroska: the stream's "avcC" extradata says how wide).
#include <cstddef>
#include <cstdint>
#include <vector>

struct H264Packing {
  bool lengthPrefixed = false;
  int lengthSize = 4;
  std::vector<uint8_t> parameterSets;  // the stream's SPS and PPS, packed like its packets
};

// How a stream with this extradata packs its units, and its parameter sets.
H264Packing H264PackingOf(const uint8_t* extradata, int size);

// Whether the access unit holds an IDR picture: only there does a decoder start afresh. At
// any other key frame the picture order counts go on from the pictures decoded before, and
// after a join decoders drop pictures as out of order.
bool H264HasIdr(const H264Packing& packing, const uint8_t* data, int size);

// Whether the access unit carries a sequence parameter set.
bool H264HasSps(const H264Packing& packing, const uint8_t* data, int size);

// Repacks an access unit with start codes into the stream's packing.
std::vector<uint8_t> H264FromAnnexB(const H264Packing& packing, const uint8_t* data, int size);
