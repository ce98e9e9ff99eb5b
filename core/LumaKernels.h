#pragma once
#include <cstddef>
#include <cstdint>

// Per-pixel kernels of the frame utilities. Each has a plain scalar reference (the definition
// of the result) and a fast version that picks the best tier of the processor once, on first
// use; the two give identical results for every input.

// Every other byte starting at byte `first` (0: Y of YUY2, 1: Y of UYVY) into n luma bytes.
void DeinterleaveLumaScalar(const uint8_t* frame, uint8_t* luma, size_t n, int first);
void DeinterleaveLuma(const uint8_t* frame, uint8_t* luma, size_t n, int first);

// Grey value of the detector: (77 R + 150 G + 29 B + 128) >> 8 for `width` pixels of
// `bytesPerPixel` bytes each, stored blue, green, red (3 for RGB24, 4 for RGB32).
void RgbRowToGrey(const uint8_t* row, uint8_t* grey, int width, int bytesPerPixel);

// The black-frame decision on the first n bytes of a plane: more than 95 % of the bytes in a
// window of at most 6 luma values grown from the histogram peak, ending at luma 24 or below.
bool IsBlackPlaneScalar(const uint8_t* plane, size_t n);
bool IsBlackPlane(const uint8_t* plane, size_t n);
// The same decision on a plane of `height` rows of `width` bytes, `stride` bytes apart.
bool IsBlackRows(const uint8_t* plane, ptrdiff_t stride, int width, int height);

// The window search on a finished 256-bin histogram of n pixels.
bool IsBlackHistogram(const uint32_t histogram[256], size_t n);

// 256-bin histogram of n bytes: the reference, the portable partial-histogram version, and
// the best tier (which also adds runs of equal bytes, as in flat black frames, at once).
void LumaHistogramScalar(const uint8_t* plane, size_t n, uint32_t histogram[256]);
void LumaHistogramPartials(const uint8_t* plane, size_t n, uint32_t histogram[256]);
void LumaHistogram(const uint8_t* plane, size_t n, uint32_t histogram[256]);

// min(number of bytes above `value`, enough). The fast tiers stop reading once `enough` such
// bytes are seen.
size_t CountAboveUpToScalar(const uint8_t* plane, size_t n, uint8_t value, size_t enough);
size_t CountAboveUpTo(const uint8_t* plane, size_t n, uint8_t value, size_t enough);

// The sum of n bytes and the sum of their distances from 128 (for chroma: how far from grey),
// added to `sum` and `spread`.
void AddByteSumsScalar(const uint8_t* row, size_t n, uint64_t& sum, uint64_t& spread);
void AddByteSums(const uint8_t* row, size_t n, uint64_t& sum, uint64_t& spread);

// Which tier the fast versions use: "avx2", "sse2" or "scalar".
const char* LumaKernelTier();

// The tiers, for the equivalence tests and benchmarks; null where the tier is not built or
// the processor lacks it.
struct LumaKernelTable {
  void (*deinterleave)(const uint8_t*, uint8_t*, size_t, int);
  size_t (*countAboveUpTo)(const uint8_t*, size_t, uint8_t, size_t);
  void (*histogram)(const uint8_t*, size_t, uint32_t*);
  void (*byteSums)(const uint8_t*, size_t, uint64_t&, uint64_t&);
};
const LumaKernelTable* LumaKernelsSse2();
const LumaKernelTable* LumaKernelsAvx2();

// The tables of the instruction-set files, whatever the processor (LumaKernels.cpp only).
const LumaKernelTable* LumaKernelsSse2Table();
const LumaKernelTable* LumaKernelsAvx2Table();
