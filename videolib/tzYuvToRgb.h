#pragma once

// Conversions of decoded YUV frames into 24-bit pictures: output pixel (r, c) is written at
// dst + r * dstStride + 3 * c as blue, green, red. Strides are signed byte distances between
// rows. With U' = U - 128 and V' = V - 128:
//   R = Y + 1.14 V',  G = (Y - 0.395 U') - 0.581 V',  B = Y + 2.032 U'
// each computed in double, plus 0.5, truncated, clamped to 0..255. Where the processor has
// SSE2 or AVX2 a single-precision routine is used instead; it may differ by one where the
// exact value lies at (or within single-precision error of) a half.

// Planar 4:2:0 (YV12 or IYUV with the planes passed separately): u is the blue-difference
// plane, v the red-difference plane; chroma sample (i, j) covers luma rows 2i, 2i + 1 and
// columns 2j, 2j + 1. For an odd width the last column pair is moved one column to the left
// and keeps the last chroma column (the same for rows); a frame of width or height 1 uses
// chroma column or row 0.
void Yuv420ToRgb24(const unsigned char* y, const unsigned char* u, const unsigned char* v, unsigned char* dst,
                   int width, int height, int yStride, int cStride, int dstStride);

// Packed YUY2: each source row holds pixel pairs as Y0, U, Y1, V (2 * width bytes). In a row
// of odd width the last pixel has no pair of its own; it takes the chroma of the pair before
// it (neutral chroma in a row of one pixel).
void Yuy2ToRgb24(const unsigned char* src, unsigned char* dst, int width, int height, int srcStride, int dstStride);
