/*
 * Maps a colour type code to the row size and name that raw YUV files use for it, by way of one
 * constant table. The name lookup goes through the format lookup, so both agree on which codes are
 * known. Callers get pointers into the table, which lives as long as the program.
 */
#include "videolib/tzYuvFormat.h"

#include "mediatypes/tzColorType.h"

namespace {

// Row sizes average all planes: YV12 at width 640 gives 3 * 640 / 2 = 960 bytes.
const tzYuvFormat kFormats[] = {
    {tzColorType::YUV, "YUV", [](int64_t w) { return 3 * w; }, true},
    {tzColorType::YUY2, "YUY2", [](int64_t w) { return 2 * w; }, true},
    {tzColorType::UYVY, "UYVY", [](int64_t w) { return 2 * w; }, true},
    {tzColorType::YV12, "YV12", [](int64_t w) { return (3 * w) / 2; }, true},
    {tzColorType::IYUV, "IYUV", [](int64_t w) { return (3 * w) / 2; }, true},
    {tzColorType::Y, "Y", [](int64_t w) { return w; }, true},
    {tzColorType::YV16, "YV16", [](int64_t w) { return 2 * w; }, true},
    {tzColorType::YUV10, "YUV10", [](int64_t w) { return (w / 6) * 16; }, true},
    {tzColorType::Type14, "unc", [](int64_t w) { return 4 * w; }, false},
};

}  // namespace

const tzYuvFormat* tzFindYuvFormat(int colorType) {
  for (const tzYuvFormat& f : kFormats)
    if (f.colorType == colorType) return &f;
  return nullptr;
}

const char* tzYuvFormatName(int colorType) {
  const tzYuvFormat* f = tzFindYuvFormat(colorType);
  return f ? f->name : "unc";
}
