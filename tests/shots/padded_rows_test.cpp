// The per-frame measures of the shot pass read the decoder's picture in place, whose rows lie
// further apart than the picture is wide: on such a plane each gives exactly what it gives on
// the same plane packed, whatever the padding holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/MiddleFrameCrops.h"
#include "core/FrameUtils.h"
#include "core/LumaKernels.h"
#include "decision/Borders.h"
#include "logo/PersistentLogo.h"
#include "tests/shots/SeededRandom.h"

namespace {

struct Size {
  int width, height;
};

// Picture sizes with and without logo corners, odd ones, and the decoders' usual padding.
const Size kSizes[] = {{64, 48}, {33, 17}, {720, 576}, {1, 3}};
const int kPads[] = {1, 31, 64};

// A random picture with dark bars of random depth on some sides, as letterboxed programmes
// have, so that the border measure finds borders too.
std::vector<uint8_t> Picture(std::mt19937& rng, const Size& s, int kind) {
  std::vector<uint8_t> plane = RandomPlane(rng, size_t(s.width) * size_t(s.height), kind);
  std::uniform_int_distribution<int> depth(0, std::max(1, s.height / 5));
  const int top = depth(rng), left = kind % 2 ? depth(rng) : 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (y < top || x < left || y >= s.height - top) plane[size_t(y) * s.width + x] = uint8_t(16 + (x + y) % 3);
  return plane;
}

// The same plane with `pad` bytes after each row, alternately 0 and 255.
std::vector<uint8_t> Padded(const std::vector<uint8_t>& packed, const Size& s, int pad) {
  const size_t stride = size_t(s.width + pad);
  std::vector<uint8_t> out(stride * size_t(s.height));
  for (size_t i = 0; i < out.size(); ++i) out[i] = i % 2 ? 255 : 0;
  for (int y = 0; y < s.height; ++y)
    std::memcpy(out.data() + size_t(y) * stride, packed.data() + size_t(y) * s.width, size_t(s.width));
  return out;
}

TEST(PaddedRows, EveryMeasureGivesWhatItGivesOnThePackedPlane) {
  std::mt19937 rng(TestSeed());
  int black = 0, bordered = 0;
  for (const Size& s : kSizes) {
    const MiddleCropLayout layout(s.width, s.height);
    for (int kind = 0; kind < 2 * kPlaneKinds; ++kind) {
      const std::vector<uint8_t> packed = Picture(rng, s, kind);
      for (int pad : kPads) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " kind " + std::to_string(kind) +
                     " pad " + std::to_string(pad));
        const std::vector<uint8_t> padded = Padded(packed, s, pad);
        const ptrdiff_t stride = s.width + pad;

        const bool isBlack = IsBlackPlane(packed.data(), packed.size());
        EXPECT_EQ(IsBlackRows(padded.data(), stride, s.width, s.height), isBlack);
        black += isBlack;

        const BorderInfo borders = MeasureFrameBorders(packed.data(), s.width, s.height);
        const BorderInfo fromPadded = MeasureFrameBorders(padded.data(), s.width, s.height, stride);
        EXPECT_EQ(std::memcmp(&borders, &fromPadded, sizeof borders), 0);
        bordered += borders.top > 0;

        const size_t quarterBytes = size_t(s.width >> 1) * size_t(s.height >> 1);
        std::vector<uint8_t> quarter(quarterBytes + 1, 7), quarterFromPadded(quarterBytes + 1, 7);
        DownsampleLuma(s.width, s.height, packed.data(), quarter.data());
        DownsampleLuma(s.width, s.height, padded.data(), stride, quarterFromPadded.data());
        EXPECT_EQ(quarter, quarterFromPadded);

        LogoEdgeSums sums(s.width, s.height), sumsFromPadded(s.width, s.height);
        sums.Add(packed.data());
        sumsFromPadded.Add(padded.data(), stride);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(sums.strong[c], sumsFromPadded.strong[c]) << "corner " << c;

        // Each whole logo corner (none when the picture is too small for them).
        for (int c = layout.cornerWidth > 0 ? 0 : -1; c < (layout.cornerWidth > 0 ? 4 : 0); ++c) {
          const CropBox box = c < 0 ? CropBox{} : CropBox{c, 0, 0, layout.cornerWidth, layout.cornerHeight};
          std::vector<uint8_t> packedRecord(layout.RecordBytes(box)), paddedRecord(layout.RecordBytes(box));
          layout.Cut(packed.data(), s.width, box, packedRecord.data());
          layout.Cut(padded.data(), stride, box, paddedRecord.data());
          EXPECT_EQ(packedRecord, paddedRecord) << "corner " << c;
        }
      }
    }
  }
  EXPECT_GT(black, 0) << "some planes should be black";
  EXPECT_GT(bordered, 0) << "some planes should have borders";
}

}  // namespace
