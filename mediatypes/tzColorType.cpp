/*
 * Maps a colour-type code to its printable name; codes outside the switch, such as Type14, give
 * nullptr, so callers must check before printing.
 */
#include "mediatypes/tzColorType.h"

namespace tzColorType {
const char* Name(int type) {
  switch (type) {
    case RGB24: return "RGB24";
    case RGB32: return "RGB32";
    case YUV: return "YUV";
    case YUY2: return "YUY2";
    case UYVY: return "UYVY";
    case YV12: return "YV12";
    case IYUV: return "IYUV";
    case Y: return "Y";
    case YV16: return "YV16";
    case YUV10: return "YUV10";
    default: return nullptr;
  }
}
}  // namespace tzColorType
