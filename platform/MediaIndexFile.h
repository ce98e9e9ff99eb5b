#pragma once
// The index file format, the platform's own unit behind SaveMediaIndex and LoadMediaIndex
// (MediaIndex.h). A file is, all numbers 64-bit little-endian:
//   the magic "VTINDEX\n";
//   the header: the fields of MediaIndexFileHeader, in the order of kMediaIndexHeaderOrder;
//   frameCount frames of four numbers: pos, ptsId, time, damaged;
//   keyCount keys of six numbers: pos, dts, ptsId, time, firstFrame, signature;
//   the FNV-1a checksum of everything before it.
#include <cstddef>
#include <cstdint>

struct MediaIndexFileHeader {
  int64_t version = 0;
  int64_t fileSize = 0;
  int64_t fileTimeNs = 0;
  int64_t contentHash = 0;
  int64_t streamCount = 0;
  int64_t stream = 0;
  int64_t codecId = 0;
  int64_t streamWidth = 0;
  int64_t streamHeight = 0;
  int64_t width = 0;
  int64_t height = 0;
  int64_t rateNum = 0;
  int64_t rateDen = 0;
  int64_t seekByBytes = 0;
  int64_t packetCount = 0;
  int64_t frameCount = 0;
  int64_t keyCount = 0;
};

// The header's fields as the file holds them.
inline constexpr int64_t MediaIndexFileHeader::*kMediaIndexHeaderOrder[] = {
    &MediaIndexFileHeader::version,     &MediaIndexFileHeader::fileSize,    &MediaIndexFileHeader::fileTimeNs,
    &MediaIndexFileHeader::contentHash, &MediaIndexFileHeader::streamCount, &MediaIndexFileHeader::stream,
    &MediaIndexFileHeader::codecId,     &MediaIndexFileHeader::streamWidth, &MediaIndexFileHeader::streamHeight,
    &MediaIndexFileHeader::width,       &MediaIndexFileHeader::height,      &MediaIndexFileHeader::rateNum,
    &MediaIndexFileHeader::rateDen,     &MediaIndexFileHeader::seekByBytes, &MediaIndexFileHeader::packetCount,
    &MediaIndexFileHeader::frameCount,  &MediaIndexFileHeader::keyCount,
};
inline constexpr size_t kMediaIndexHeaderFields = sizeof kMediaIndexHeaderOrder / sizeof kMediaIndexHeaderOrder[0];
static_assert(kMediaIndexHeaderFields * sizeof(int64_t) == sizeof(MediaIndexFileHeader));

// FNV-1a over bytes: the checksum of an index file, and the tag of its name in the cache.
uint64_t MediaIndexChecksum(const char* data, size_t n);
