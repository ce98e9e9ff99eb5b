// The index cache takes an index only when it is of this very recording and claims nothing
// the recording cannot hold: an index of another recording of the same size and time, or one
// edited with its checksum made right again, is ignored and rebuilt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "platform/MediaIndex.h"
#include "platform/MediaSource.h"
#include "tests/support/MediaIndexFile.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// 3 s of 25 fps MPEG-2 with a sound track (stream 1), in a transport stream.
bool MakeRecording(const fs::path& out, const char* pattern) {
  return RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i " + std::string(pattern) +
                    "=size=320x240:rate=25:duration=3 -f lavfi -i sine=duration=3 -c:v mpeg2video -g 12 -bf 2 "
                    "-c:a mp2 -f mpegts " + ShellQuoted(out)) == 0;
}

using namespace media_index_file;

// The same modification time as another file.
void SameTime(const fs::path& from, const fs::path& to) {
  struct stat st {};
  ASSERT_EQ(stat(from.c_str(), &st), 0);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
}

int FramesThroughTheCache(const fs::path& file) {
  MediaSourceOptions o;
  o.showProgress = false;
  std::string error;
  ClipPtr clip = OpenMediaClip(file.string(), o, &error);
  EXPECT_TRUE(clip) << error;
  return clip ? clip->Info().frameCount : -1;
}

TEST(MediaIndexCache, AnIndexNotOfThisRecordingOrClaimingMoreThanItHoldsIsRebuilt) {
  const fs::path dir = ScratchDir("media-cache-trust");
  const fs::path file = dir / "a.ts", other = dir / "b.ts";
  ASSERT_TRUE(MakeRecording(file, "testsrc2"));
  ASSERT_TRUE(MakeRecording(other, "smptebars"));
  // Two recordings of one size: the longer one cut to the other's length.
  const std::string a = ReadFileText(file), b = ReadFileText(other);
  const size_t size = std::min(a.size(), b.size()) / 188 * 188;
  WriteFileText(file, a.substr(0, size));
  WriteFileText(other, b.substr(0, size));
  SameTime(file, other);
  const fs::path cache = MediaIndexPathBeside(file.string()), otherCache = MediaIndexPathBeside(other.string());

  const int frames = FramesThroughTheCache(file);
  ASSERT_GT(frames, 20);
  const std::string genuine = ReadFileText(cache);
  ASSERT_TRUE(LoadMediaIndex(cache.string(), file.string()));
  ASSERT_EQ(Get(genuine, kFrames), frames);
  ASSERT_GT(FramesThroughTheCache(other), 20);
  const std::string otherGenuine = ReadFileText(otherCache);
  ASSERT_NE(otherGenuine, genuine);

  struct Case {
    const char* what;
    std::function<std::string()> make;
  };
  const Case cases[] = {
      {"of another recording of the same size and time", [&] { return otherGenuine; }},
      {"16384x16384 pictures", [&] {
         std::string x = genuine;
         Set(x, kWidth, 16384);
         Set(x, kHeight, 16384);
         return Resealed(x);
       }},
      {"the sound track's stream", [&] {
         std::string x = genuine;
         Set(x, kStream, 1);
         return Resealed(x);
       }},
      {"more packets than the file has room for", [&] {
         std::string x = genuine;
         Set(x, kPackets, int64_t(size));
         return Resealed(x);
       }},
      {"2000 frames more than the recording holds", [&] { return WithFramesAdded(genuine, 2000); }},
      {"the size of another file", [&] {
         std::string x = genuine;
         Set(x, kSize, Get(x, kSize) + 188);
         return Resealed(x);
       }},
      {"version 2", [&] {
         std::string x = genuine;
         Set(x, kVersion, 2);
         return Resealed(x);
       }},
  };
  for (const Case& c : cases) {
    const std::string bad = c.make();
    WriteFileText(cache, bad);
    EXPECT_FALSE(LoadMediaIndex(cache.string(), file.string())) << c.what;
    EXPECT_EQ(FramesThroughTheCache(file), frames) << c.what;
    EXPECT_TRUE(ReadFileText(cache) == genuine) << c.what << ": rebuilt and written again";
  }
  EXPECT_EQ(Get(genuine, kTime), Get(otherGenuine, kTime));
}

// The index is written through a new file renamed into place: a link in its place is not
// followed (its target stays as it was), and no temporary file stays behind.
TEST(MediaIndexCache, NeverWritesThroughALink) {
  const fs::path dir = ScratchDir("media-cache-link");
  const fs::path file = dir / "a.ts", target = dir / "precious.txt";
  ASSERT_TRUE(MakeRecording(file, "testsrc2"));
  WriteFileText(target, "keep me\n");
  const fs::path cache = MediaIndexPathBeside(file.string());
  fs::create_symlink(target, cache);
  const char* previous = std::getenv("XDG_CACHE_HOME");
  const std::string saved = previous ? previous : "";
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);

  EXPECT_EQ(FramesThroughTheCache(file), 75);
  EXPECT_EQ(ReadFileText(target), "keep me\n");
  EXPECT_TRUE(fs::is_symlink(cache));
  EXPECT_TRUE(LoadMediaIndex(MediaIndexPathInCache(file.string()), file.string())) << "kept in the user cache instead";
  for (const fs::path& folder : {dir, dir / "cache" / "vantrel"})
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

  if (previous) setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
}

}  // namespace
