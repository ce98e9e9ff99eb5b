#include "shots/FrameSelfTest.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "core/FrameUtils.h"
#include "videolib/tzBmpWriter.h"
#include "mediatypes/tzColorType.h"
#include "videolib/tzYuvToRgb.h"

namespace {

// RGB frames already hold the picture's colours, bottom row first as the BMP file stores
// them: RGB24 rows are copied as they are, RGB32 rows lose their fourth byte.
void CopyRgbFrame(int colorType, const uint8_t* frame, uint8_t* rgb, int width, int height, size_t rgbRow) {
  const size_t frameRow = colorType == tzColorType::RGB24 ? rgbRow : 4 * size_t(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = frame + size_t(y) * frameRow;
    uint8_t* out = rgb + size_t(y) * rgbRow;
    if (colorType == tzColorType::RGB24) {
      std::memcpy(out, in, rgbRow);
      continue;
    }
    for (int x = 0; x < width; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
  }
}

}  // namespace

void RunFrameSelfTest(RecordingAnalyzer& analyzer) {
  if (!analyzer.settings.debugoutput) return;
  tzIVideoSource& source = analyzer.Source();
  const int width = source.GetWidth(), height = source.GetHeight();
  const bool hasPixels = width > 0 && height > 0;
  const size_t pixels = hasPixels ? size_t(width) * size_t(height) : 0;
  const int frameCount = source.GetFrameCount();
  const int colorType = source.GetColorType();
  const size_t rgbRow = hasPixels ? (3 * size_t(width) + 3) & ~size_t(3) : 0;

  auto frame = std::make_unique<uint8_t[]>(FrameBufferBytes(colorType, width, height));
  std::vector<uint8_t> luma(pixels);
  std::vector<uint8_t> rgb(rgbRow * (hasPixels ? size_t(height) : 0));

  source.ReadFrame(frame.get(), frameCount >> 2);  // a quarter into the recording
  ExtractLuma(analyzer, luma.data(), frame.get(), width, height);
  DumpGreyPlane("181750.bmp", width, height, luma.data());

  const int t = source.GetColorType();
  if (hasPixels) {
    if (t == tzColorType::YUY2) {
      Yuy2ToRgb24(frame.get(), rgb.data(), width, height, 2 * width, int(rgbRow));
    } else if (t == tzColorType::RGB24 || t == tzColorType::RGB32) {
      CopyRgbFrame(t, frame.get(), rgb.data(), width, height, rgbRow);
    } else {
      // Taken as YV12: the luma plane, then V, then U, chroma rows of width / 2 bytes.
      const uint8_t* y = frame.get();
      const uint8_t* v = y + pixels;
      const uint8_t* u = v + pixels / 4;
      Yuv420ToRgb24(y, u, v, rgb.data(), width, height, width, width / 2, int(rgbRow));
    }
  }
  tzBmpWriter writer;
  if (writer.Open("rgbTest.bmp", width, height) == 0) writer.WriteFrame(rgb.data());
  writer.Close();

  std::printf("iType = %d\n", t);
}
