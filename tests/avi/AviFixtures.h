#pragma once
// Helpers of the AVI tests: AVI files assembled byte by byte (for exact layouts and for
// malformed files), recordings made by the ffmpeg tool, and ffmpeg's own decoding of them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/TestPaths.h"

namespace avitest {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void PutCode(Bytes& b, const char* code) { b.insert(b.end(), code, code + 4); }
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A chunk: code, size, data and the pad byte of odd sizes.
inline Bytes Chunk(const char* code, const Bytes& data) {
  Bytes b;
  PutCode(b, code);
  Put32(b, uint32_t(data.size()));
  Append(b, data);
  if (data.size() & 1) b.push_back(0);
  return b;
}
// A "RIFF" or "LIST" chunk of the given type holding the children one after the other.
inline Bytes List(const char* kind, const char* type, std::initializer_list<Bytes> children) {
  Bytes data;
  PutCode(data, type);
  for (const Bytes& c : children) Append(data, c);
  return Chunk(kind, data);
}
inline Bytes ListOf(const char* kind, const char* type, const std::vector<Bytes>& children) {
  Bytes data;
  PutCode(data, type);
  for (const Bytes& c : children) Append(data, c);
  return Chunk(kind, data);
}

inline Bytes Avih(uint32_t totalFrames, uint32_t streams, uint32_t width, uint32_t height) {
  Bytes b;
  for (uint32_t v : {40000u, 0u, 0u, 0x10u, totalFrames, 0u, streams, 0u, width, height, 0u, 0u, 0u, 0u}) Put32(b, v);
  return Chunk("avih", b);
}

struct StreamHeader {
  const char* type = "vids";
  uint32_t handler = 0;
  uint32_t scale = 1, rate = 25, start = 0, length = 0;
  int16_t right = 0, bottom = 0;
};
inline Bytes Strh(const StreamHeader& h) {
  Bytes b;
  PutCode(b, h.type);
  Put32(b, h.handler);
  Put32(b, 0);  // flags
  Put16(b, 0);  // priority
  Put16(b, 0);  // language
  for (uint32_t v : {0u, h.scale, h.rate, h.start, h.length, 0u, 0xffffffffu, 0u}) Put32(b, v);
  for (int16_t v : {int16_t(0), int16_t(0), h.right, h.bottom}) Put16(b, uint16_t(v));
  return Chunk("strh", b);
}
inline Bytes BitmapFormat(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
                          uint32_t sizeImage = 0) {
  Bytes b;
  Put32(b, 40);
  Put32(b, uint32_t(width));
  Put32(b, uint32_t(height));
  Put16(b, 1);
  Put16(b, bitCount);
  Put32(b, compression);
  for (uint32_t v : {sizeImage, 0u, 0u, 0u, 0u}) Put32(b, v);
  return b;
}

constexpr uint32_t Code(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// One video stream with the given samples (an empty sample is a chunk of size 0), indexed by
// idx1 with offsets relative to the movi list, or absolute ones.
struct SimpleAvi {
  int32_t width = 8, height = 4;
  uint32_t handler = 0, compression = 0;
  uint16_t bitCount = 24;
  uint32_t start = 0;
  std::vector<Bytes> samples;
  std::vector<bool> keys;  // empty: every sample is a key frame
  bool absoluteOffsets = false;
  bool withAudio = false;  // a second stream "01wb" with one sample per frame

  Bytes Build() const {
    const char* codes[2] = {"00dc", "01wb"};
    // movi content first, to know where every chunk lies.
    std::vector<Bytes> chunks;
    struct Entry {
      int stream;
      uint32_t flags, offset, size;
    };
    std::vector<Entry> entries;
    uint32_t at = 4;  // relative to the movi list's type code
    for (size_t i = 0; i < samples.size(); ++i) {
      bool key = keys.empty() || keys[i];
      chunks.push_back(Chunk(codes[0], samples[i]));
      entries.push_back({0, key ? 0x10u : 0u, at, uint32_t(samples[i].size())});
      at += uint32_t(chunks.back().size());
      if (withAudio) {
        Bytes pcm(4, uint8_t(i));
        chunks.push_back(Chunk(codes[1], pcm));
        entries.push_back({1, 0x10u, at, 4u});
        at += uint32_t(chunks.back().size());
      }
    }
    std::vector<Bytes> strls;
    StreamHeader vh;
    vh.handler = handler;
    vh.start = start;
    vh.length = uint32_t(samples.size());
    vh.right = int16_t(width);
    vh.bottom = int16_t(height);
    strls.push_back(List("LIST", "strl", {Strh(vh), Chunk("strf", BitmapFormat(width, height, bitCount, compression))}));
    if (withAudio) {
      StreamHeader ah;
      ah.type = "auds";
      ah.length = uint32_t(samples.size());
      Bytes wave;
      Put16(wave, 1);
      Put16(wave, 1);
      Put32(wave, 8000);
      Put32(wave, 16000);
      Put16(wave, 2);
      Put16(wave, 16);
      strls.push_back(List("LIST", "strl", {Strh(ah), Chunk("strf", wave)}));
    }
    std::vector<Bytes> hdrlChildren = {Avih(uint32_t(samples.size()), withAudio ? 2 : 1, uint32_t(width), uint32_t(height))};
    for (auto& s : strls) hdrlChildren.push_back(s);
    Bytes hdrl = ListOf("LIST", "hdrl", hdrlChildren);
    Bytes movi = ListOf("LIST", "movi", chunks);
    uint32_t moviOffset = 12 + uint32_t(hdrl.size()) + 8;  // position of the "movi" code
    Bytes idx;
    for (const Entry& e : entries) {
      PutCode(idx, codes[e.stream]);
      Put32(idx, e.flags);
      Put32(idx, absoluteOffsets ? e.offset + moviOffset : e.offset);
      Put32(idx, e.size);
    }
    return List("RIFF", "AVI ", {hdrl, movi, Chunk("idx1", idx)});
  }
};

inline std::filesystem::path WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A test picture of `frames` frames encoded by the ffmpeg tool with the given output options.
inline bool MakeRecording(const std::filesystem::path& out, const std::string& size, int frames,
                          const std::string& options) {
  std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                        std::to_string(frames) + " " + options + " '" + out.string() + "'";
  return RunCommand(command) == 0;
}

// ffmpeg's own decoding of every frame of a file in one raw pixel format, frame by frame.
inline std::vector<Bytes> DecodeWithFfmpeg(const std::filesystem::path& in, const std::string& pixelFormat,
                                           size_t frameBytes) {
  std::filesystem::path raw = in.string() + "." + pixelFormat + ".raw";
  std::string command = "ffmpeg -nostdin -v error -y -i '" + in.string() + "' -map 0:v:0 -vsync passthrough -f rawvideo -pix_fmt " +
                        pixelFormat + " '" + raw.string() + "'";
  std::vector<Bytes> frames;
  if (RunCommand(command) != 0) return frames;
  Bytes all = ReadBytes(raw);
  for (size_t at = 0; at + frameBytes <= all.size(); at += frameBytes)
    frames.emplace_back(all.begin() + long(at), all.begin() + long(at + frameBytes));
  return frames;
}

}  // namespace avitest
