// The video-file facade: the class behind a name, the shared error codes and messages, and a
// round trip through the files it writes.
#include <gtest/gtest.h>

#include "mediatypes/tzColorType.h"
#include "tests/avi/AviFixtures.h"
#include "videolib/tzVideoFile.h"

using namespace avitest;

namespace {

// The buffer starts as "unset", so a GetErrorText that writes nothing shows up as a mismatch. Call
// this straight after the call under test, since a later failure replaces the text.
std::string ErrorText(tzVideoFile& f) {
  char text[300] = "unset";
  f.GetErrorText(text, sizeof text);
  return text;
}

TEST(VideoFile, PicksTheReaderByName) {
  auto dir = ScratchDir("videofile-read");
  tzVideoFile fresh;
  EXPECT_EQ(ErrorText(fresh), "Internal error!");

  // An AVI name goes to the library's own parser, which says so about a broken file.
  StreamHeader h;
  h.length = 1;
  // The strl list holds a second strh and no strf, so the stream has no format and parsing has to
  // fail.
  Bytes broken = List("RIFF", "AVI ", {List("LIST", "hdrl", {Avih(1, 2, 8, 4), List("LIST", "strl", {Strh(h), Strh(h)})})});
  auto brokenFile = WriteFile(dir / "clip.AVI", broken);
  tzVideoFile avi;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(avi.OpenRead(brokenFile.c_str(), true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed to parse\n");
  // Code 7 comes back for the .mp4 name below as well. Only the text tells the cases apart: this
  // one carries the file name and the reader's detail.
  EXPECT_EQ(avi.GetErrorCode(), 7);
  EXPECT_EQ(ErrorText(avi), "Error when reading file \"" + brokenFile.string() +
                                "\": Failed to open file! File is missed or corrupted or required codecs are not installed.");

  // A script goes to the AVI file layer.
  auto script = dir / "clip.avs";
  // The temporary stream closes at the end of the statement, so the script is on disk before
  // OpenRead looks for it.
  std::ofstream(script) << "BlankClip(length=10, width=64, height=48, pixel_type=\"YV12\", fps=25)\n";
  tzVideoFile avs;
  ASSERT_TRUE(avs.OpenRead(script.c_str(), true)) << ErrorText(avs);
  EXPECT_EQ(avs.GetFrameCount(), 10);
  EXPECT_EQ(avs.GetColorType(), tzColorType::YV12);
  // Only the quotient is compared, so 25/1 and 25000/1000 both pass.
  EXPECT_EQ(avs.GetRate() / avs.GetScale(), 25);
  char text[200];
  ASSERT_TRUE(avs.GetDescription(text, sizeof text));
  EXPECT_EQ(std::string(text), "file \"" + script.string() + "\", reading YV12, raw stream");
  // A YV12 frame is a full luma plane and two quarter-size chroma planes: 3072 + 768 + 768 = 4608
  // bytes.
  Bytes frame(64 * 48 * 3 / 2);
  EXPECT_TRUE(avs.ReadFrame(frame.data(), 9));
  // Frames count from 0, so 9 is the last of the ten and 10 the first one refused.
  EXPECT_FALSE(avs.ReadFrame(frame.data(), 10));
  EXPECT_EQ(ErrorText(avs), "Error when reading file \"" + script.string() + "\": Bad frame number occured!");
  EXPECT_FALSE(avs.OpenWrite((dir / "x.avi").c_str(), 64, 48));
  EXPECT_EQ(ErrorText(avs), "Video file is already opened!");

  tzVideoFile other;
  EXPECT_FALSE(other.OpenRead((dir / "clip.mp4").c_str(), true));
  EXPECT_EQ(other.GetErrorCode(), 7);
  EXPECT_EQ(ErrorText(other), "Failed to read video file!");
  // The failed OpenRead leaves the object closed, so reading and writing are both refused, each
  // with its own text.
  EXPECT_FALSE(other.ReadNextFrame(frame.data()));
  EXPECT_EQ(ErrorText(other), "Video file is not opened for reading!");
  EXPECT_EQ(other.GetAudioStream(), nullptr);
  EXPECT_FALSE(other.WriteFrame(frame.data()));
  EXPECT_EQ(ErrorText(other), "Video file is not opened for writing!");
  EXPECT_FALSE(other.GetDescription(text, sizeof text));
}

TEST(VideoFile, WritesAndReadsBack) {
  auto dir = ScratchDir("videofile-write");
  tzVideoFile out;
  EXPECT_FALSE(out.OpenWrite((dir / "a.avi").c_str(), 0, 576));
  EXPECT_EQ(ErrorText(out), "Wrong video frame dimensions!");
  EXPECT_FALSE(out.OpenWriteAvi((dir / "a.avi").c_str(), 64, 48, 0, 25, false));
  EXPECT_EQ(out.GetErrorCode(), 4);
  EXPECT_FALSE(out.OpenWrite((dir / "missing" / "a.avi").c_str(), 64, 48));
  EXPECT_EQ(ErrorText(out), "Failed to write video file!");

  auto file = dir / "three.avi";
  // The same object opens here after three refusals, so a failed open must not leave it marked as
  // opened.
  ASSERT_TRUE(out.OpenWrite(file.c_str(), 64, 48));
  Bytes picture(64 * 48 * 3, 0x40);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(out.WriteFrame(picture.data()));
  EXPECT_EQ(out.GetFrameCount(), 3);
  out.CloseWrite();

  // The name is set before the open that uses it. three.avi was written without one and gets the
  // default title.
  out.SetStreamName("Recording of tonight");
  auto named = dir / "named.avi";
  ASSERT_TRUE(out.OpenWriteAvi(named.c_str(), 64, 48, 1, 25, false));
  ASSERT_TRUE(out.WriteFrame(picture.data()));
  out.Close();
  auto title = [&](const std::filesystem::path& f) {
    RunCommand("ffprobe -v error -show_entries stream_tags=title -of default=nw=1:nk=1 '" + f.string() + "' > '" +
               f.string() + ".title'");
    return ReadFileText(f.string() + ".title");
  };
  EXPECT_EQ(title(file), "Created by Zentava tzVideoFile\n");
  EXPECT_EQ(title(named), "Recording of tonight\n");

  tzVideoFile in;
  ASSERT_TRUE(in.OpenRead(file.c_str(), true)) << ErrorText(in);
  EXPECT_EQ(in.GetFrameCount(), 3);
  // OpenWrite takes no rate, so the file gets the default of 2997/100, or 29.97 frames a second.
  EXPECT_EQ(in.GetRate(), 2997);
  EXPECT_EQ(in.GetScale(), 100);
  EXPECT_EQ(in.GetColorType(), tzColorType::RGB24);
  Bytes frame(picture.size());
  ASSERT_TRUE(in.ReadFrame(frame.data(), 2));
  EXPECT_EQ(frame, picture);
  in.Close();

  auto bmp = dir / "one.bmp";
  ASSERT_TRUE(in.OpenWrite(bmp.c_str(), 64, 48));
  ASSERT_TRUE(in.WriteFrame(picture.data()));
  // CloseWrite finishes the picture and frees the object, which then reads back its own file.
  in.CloseWrite();
  ASSERT_TRUE(in.OpenRead(bmp.c_str(), true)) << ErrorText(in);
  EXPECT_EQ(in.GetFrameCount(), 1);
  ASSERT_TRUE(in.ReadFrame(frame.data(), 0));
  EXPECT_EQ(frame, picture);
}

}  // namespace
