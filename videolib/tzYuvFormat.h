#pragma once
#include <cstdint>

// Raw YUV file formats: the colour types a headerless YUV file may hold, the average row
// size of a frame on disk (frame size / height) and the name printed in descriptions.
struct tzYuvFormat {
  int colorType;
  const char* name;
  int64_t (*rowSize)(int64_t width);
  bool writable;
};

// The format of a colour type, or null when raw YUV files cannot hold it.
const tzYuvFormat* tzFindYuvFormat(int colorType);
// The name of a colour type in descriptions: "unc" for codes without a YUV format name.
const char* tzYuvFormatName(int colorType);
