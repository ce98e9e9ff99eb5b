// The per-shot debug log "./extshots".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/RecordingAnalyzer.h"
#include "output/ShotLog.h"
#include "tests/support/TestPaths.h"

namespace {

// Checks the log that WriteShotLog puts into the working folder, which is why the test moves to a
// scratch folder first. One shot keeps its default measurements and the other has every printed
// field set, so the expected text fixes the order, the number format and the defaults together.
// The first call runs with debug output off and must create nothing; only then is the setting
// switched on, as a file from an earlier call would hide a mistake.
TEST(ShotLog, WritesOneBlockPerShotInDebugModeOnly) {
  auto dir = ScratchDir("shot-log");
  ScopedWorkingDir cwd(dir);
  RecordingAnalyzer analyzer;
  // Only position and length are set, so the first block below shows the defaults: border class -1
  // and zero everywhere else.
  ShotRecord fresh;  // as the shot pass creates it
  fresh.position = 0;
  fresh.length = 40;
  ShotRecord measured;
  measured.position = 40;
  measured.length = 60;
  measured.borders.top = 72;
  measured.borders.bottom = 70;
  measured.borders.left = 3;
  measured.borders.right = 2;
  measured.borders.topConfidence = 40;
  measured.borders.bottomConfidence = -256;
  measured.borders.leftConfidence = 5;
  measured.borders.rightConfidence = 6;
  measured.borderClass = 2;
  measured.borderMatch = 4;
  measured.alphaLogoMatch = 0.5;
  measured.edgeLogoMatch = -std::nan("");  // shows as "nan", never "-nan"
  measured.shotFrequency = 0.125;
  // A third has no exact decimal form, so it shows the rounding to six places: 0.333333.
  measured.motion = 1.0 / 3.0;
  analyzer.shots = {fresh, measured};

  WriteShotLog(analyzer);
  EXPECT_FALSE(std::filesystem::exists(dir / "extshots"));

  analyzer.settings.debugoutput = true;
  WriteShotLog(analyzer);
  // The borders are printed as top, bottom, left, right, and their confidences follow in the same
  // order.
  EXPECT_EQ(ReadFileText(dir / "extshots"),
            "shot number: 0; shot position: 0; shot length: 40;\nborders: 0, 0, 0, 0;\n"
            "borders confidence: 0, 0, 0, 0;\nborder class: -1; border match: 0;\n"
            "alpha logo match: 0.000000; edge logo match: 0.000000;\nshot frequency: 0.000000; motion: 0.000000\n\n"
            "shot number: 1; shot position: 40; shot length: 60;\nborders: 72, 70, 3, 2;\n"
            "borders confidence: 40, -256, 5, 6;\nborder class: 2; border match: 4;\n"
            "alpha logo match: 0.500000; edge logo match: nan;\nshot frequency: 0.125000; motion: 0.333333\n\n");
}

}  // namespace
