#pragma once

// Colour-type codes of a frame layout, as stored in every source and writer. The layouts of
// each code in a plain buffer are described in videolib/tzVideoFrame.h (size rules) and at the codes.
namespace tzColorType {
constexpr int RGB24 = 0;  // B,G,R; rows padded to 4 bytes; bottom row first
constexpr int RGB32 = 1;  // B,G,R,x; rows of 4*W bytes; bottom row first
constexpr int YUV = 2;    // planar 4:4:4, three W*H planes
constexpr int YUY2 = 3;   // packed 4:2:2 Y0 U Y1 V; rows of 2*W bytes; top row first
constexpr int UYVY = 4;   // packed 4:2:2 U Y0 V Y1
constexpr int YV12 = 5;   // planar 4:2:0: Y (W*H), then V, then U ((W/2)*(H/2) each; odd sizes: videolib/tzVideoFrame.h)
constexpr int IYUV = 6;   // planar 4:2:0 with U before V
constexpr int Y = 7;      // luma only
constexpr int YV16 = 8;   // planar 4:2:2
constexpr int YUV10 = 13; // 10-bit packed 4:2:2, 16 bytes per 6 pixels
constexpr int Type14 = 14; // unnamed, 4 bytes per pixel

// The name the library prints for a code, or nullptr for codes without a name.
const char* Name(int type);
}  // namespace tzColorType
