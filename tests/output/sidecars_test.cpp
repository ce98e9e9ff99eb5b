// Marker files for players and editors: EDL, FFmpeg chapters, frame list.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/RecordingAnalyzer.h"
#include "output/Sidecars.h"
#include "tests/support/MemorySource.h"
#include "tests/support/TestPaths.h"
#include "mediatypes/tzColorType.h"

namespace fs = std::filesystem;

namespace {

// A source with the frame count and exact rate of a real recording.
class ClockSource : public MemorySource {
 public:
  // The frames are tiny and the callback draws nothing, because the sidecars depend only on the
  // frame count and the clock.
  ClockSource(int frames, int rate, int scale)
      : MemorySource(16, 16, frames, tzColorType::YV12, [](int, uint8_t*, int, int) {}),
        rate(rate),
        scale(scale) {}
  // Rate divided by scale is the number of frames per second, so 30000 and 1001 give about 29.97
  // without rounding.
  int GetRate() override { return rate; }
  int GetScale() override { return scale; }

 private:
  int rate, scale;
};

// Opening cuts off any earlier content, and the stream is closed on return, so the file is
// complete when the caller goes on.
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Every entry counts, so a temporary file left behind changes the number.
size_t FileCount(const fs::path& dir) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
  return count;
}

// Runs WriteSidecars for "rec.ts" in `dir` with every sidecar switched on; true when all
// were written.
bool WriteAll(const fs::path& dir, ClockSource& source, const FrameIntervals& intervals) {
  RecordingAnalyzer analyzer;
  // The analyzer is given the address of the caller's source, which must therefore live as long as
  // the analyzer does.
  analyzer.UseSource(&source);
  analyzer.settings.writeEdl = analyzer.settings.writeChapters = analyzer.settings.writeFrameList = true;
  analyzer.commercialIntervals = intervals;
  return WriteSidecars(analyzer, (dir / "rec.ts").string());
}

TEST(Sidecars, GoldenFiles) {
  // The two cases put a break at either edge of the recording, where a programme part before or
  // after it would be empty. In the second, the last break ends at 1999, the final frame of 2000.
  const struct {
    const char* name;
    int frames, rate, scale;
    FrameIntervals intervals;
  } cases[] = {
      {"starts-at-first-frame", 3000, 25, 1, {{0, 499}, {1500, 1999}}},
      {"ends-at-last-frame", 2000, 30000, 1001, {{300, 799}, {1200, 1999}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = ScratchDir(std::string("sidecars-") + c.name);
    WriteFile(dir / "rec.edl", std::string(10000, '#'));  // an older, longer file is replaced whole
    ClockSource source(c.frames, c.rate, c.scale);
    EXPECT_TRUE(WriteAll(dir, source, c.intervals));
    const fs::path golden = SourceDir() / "tests" / "data" / "sidecars" / c.name;
    for (const char* extension : {".edl", ".ffmeta", ".txt"}) {
      EXPECT_EQ(ReadFileText(dir / ("rec" + std::string(extension))),
                ReadFileText(golden.string() + extension))
          << extension;
    }
    EXPECT_EQ(FileCount(dir), 3u) << "temporary files left behind";
  }
}

TEST(Sidecars, NothingWrittenWhenOffOrRateUnknown) {
  const fs::path dir = ScratchDir("sidecars-none");
  {
    ClockSource source(100, 25, 1);
    RecordingAnalyzer analyzer;
    analyzer.UseSource(&source);
    analyzer.commercialIntervals = {{10, 20}};
    // With no sidecar switched on there is nothing to fail, so the result is true.
    EXPECT_TRUE(WriteSidecars(analyzer, (dir / "rec.ts").string()));  // none asked for
  }
  // Frame numbers cannot be turned into times if either value is zero, so nothing may be written,
  // not even the files that could do without a time.
  for (const auto& [rate, scale] : {std::pair{0, 1}, std::pair{25, 0}}) {
    ClockSource source(100, rate, scale);
    EXPECT_FALSE(WriteAll(dir, source, {{10, 20}}));
  }
  // The folder is still empty after all three calls, both the one with nothing asked for and the
  // two that failed.
  EXPECT_EQ(FileCount(dir), 0u);

  // A folder that does not exist gets a message, not a crash.
  ClockSource source(100, 25, 1);
  EXPECT_FALSE(WriteAll(dir / "missing", source, {{10, 20}}));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The frame list of an input named "result.ts" would be its result.txt: that file is kept.
TEST(Sidecars, ResultFileIsNotReplaced) {
  const fs::path dir = ScratchDir("sidecars-result-name");
  WriteFile(dir / "result.txt", "10 - 20\n");
  ClockSource source(100, 25, 1);
  RecordingAnalyzer analyzer;
  analyzer.UseSource(&source);
  // The results go to the folder the recording is in, so its sidecar "result.txt" would have the
  // very path of the result file.
  analyzer.inputDirectory = dir.string() + "/";
  analyzer.settings.writeFrameList = analyzer.settings.writeEdl = true;
  analyzer.commercialIntervals = {{10, 20}};
  // Refusing one sidecar gives false but does not stop the other: the EDL is checked below.
  EXPECT_FALSE(WriteSidecars(analyzer, (dir / "result.ts").string()));  // the frame list is refused
  EXPECT_EQ(ReadFileText(dir / "result.txt"), "10 - 20\n");
  // The break starts at 10 / 25 = 0.40 seconds. Frame 20 still belongs to it, so it ends where
  // frame 21 begins, at 21 / 25 = 0.84.
  EXPECT_EQ(ReadFileText(dir / "result.edl"), "0.40\t0.84\t3\n");
}

TEST(Sidecars, NoIntervals) {
  EXPECT_EQ(FormatEdl({}, {25, 1}), "");
  // Without breaks the whole recording is one programme chapter: 50 frames at 25 per second are
  // 2000 milliseconds.
  EXPECT_EQ(FormatChapters({}, 50, {25, 1}),
            ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=Programme\n");
  // The header gives the frame rate times one hundred, so 25 appears as 2500.
  EXPECT_EQ(FormatFrameList({}, 50, {25, 1}),
            "FILE PROCESSING COMPLETE     50 FRAMES AT  2500\n-------------------\n");
}

// Only the part after the last dot of the file name is replaced, so "show.2024" stays whole. A dot
// in a folder name is no extension, and the new one is simply added.
TEST(Sidecars, PathReplacesExtension) {
  EXPECT_EQ(SidecarPath("/rec/show.ts", ".edl"), "/rec/show.edl");
  EXPECT_EQ(SidecarPath("/rec/show.2024.mkv", ".txt"), "/rec/show.2024.txt");
  EXPECT_EQ(SidecarPath("/rec.d/show", ".ffmeta"), "/rec.d/show.ffmeta");
}

// FFmpeg takes the chapters file as it stands and muxes the expected chapters.
TEST(Sidecars, FfmpegReadsChapters) {
  const fs::path dir = ScratchDir("sidecars-ffmpeg");
  // Two seconds at 25 frames each give the 50 frames that the source below reports.
  ASSERT_EQ(RunCommand("cd '" + dir.string() +
                       "' && ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=2 "
                       "-c:v mpeg2video -f mpegts rec.ts"),
            0);
  ClockSource source(50, 25, 1);
  WriteAll(dir, source, {{0, 9}, {30, 39}});
  // The second input supplies the metadata, the streams are copied without encoding, and ffprobe
  // then lists the chapters the finished file really has.
  ASSERT_EQ(RunCommand("cd '" + dir.string() +
                       "' && ffmpeg -v error -i rec.ts -i rec.ffmeta -map_metadata 1 -codec copy "
                       "out.mkv && ffprobe -v error -show_entries chapter=start_time,end_time:"
                       "chapter_tags=title -of csv=p=0 out.mkv > chapters.txt"),
            0);
  // Breaks and programme follow each other without gaps: frames 0 to 9 end at 10 / 25 = 0.4, the
  // second break runs from 30 / 25 = 1.2 to 40 / 25 = 1.6, and the rest reaches 2.0.
  EXPECT_EQ(ReadFileText(dir / "chapters.txt"),
            "0.000000,0.400000,Commercial\n"
            "0.400000,1.200000,Programme\n"
            "1.200000,1.600000,Commercial\n"
            "1.600000,2.000000,Programme\n");
}

}  // namespace
