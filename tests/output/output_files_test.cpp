// The one way files are written: atomically, never through a link, never over an input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include <sys/stat.h>
#include <thread>

#include "core/OutputFiles.h"
#include "platform/AtomicFile.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  // The folder iterator gives entries in no fixed order, so the names are sorted to let the tests
  // compare them with a literal list.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The written file has to take over the directory entry itself. If the write opened the existing
// path, the text would go through the link and destroy the recording it points to.
TEST(AtomicWrite, ReplacesALinkAsALinkAndLeavesItsTargetAlone) {
  const fs::path dir = ScratchDir("atomic-link");
  std::ofstream(dir / "other.ts") << "another recording";
  // The link holds a relative target, which is resolved from the folder the link is in, so it
  // points to the file just written.
  fs::create_symlink("other.ts", dir / "source.avs");
  ASSERT_TRUE(WriteFileAtomically((dir / "source.avs").string(), "DirectShowSource(\"rec.ts\")\n"));
  EXPECT_EQ(ReadFileText(dir / "other.ts"), "another recording");
  EXPECT_FALSE(fs::is_symlink(dir / "source.avs"));
  EXPECT_EQ(ReadFileText(dir / "source.avs"), "DirectShowSource(\"rec.ts\")\n");
  // The full listing also shows that no temporary file is left beside the result.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"other.ts", "source.avs"}));
}

// Every other name of a protected input is refused; a link to it is only a link.
TEST(AtomicWrite, RefusesEveryNameOfAnInput) {
  const fs::path dir = ScratchDir("atomic-inputs");
  std::ofstream(dir / "rec.ts") << "recording";
  // A hard link is a second name for the same file, not a pointer to a path. This name is not
  // passed to ProtectInput, so refusing it depends on recognising the file and not on comparing
  // paths.
  fs::create_hard_link(dir / "rec.ts", dir / "hard.txt");
  fs::create_symlink("rec.ts", dir / "named.ts");
  fs::create_symlink("rec.ts", dir / "link.txt");
  ProtectInput((dir / "rec.ts").string());
  ProtectInput((dir / "named.ts").string());  // the input given through a link: the link is kept too
  // Protecting a path that does not exist must not upset the other entries or cause a new name
  // such as "new.txt" to be refused.
  ProtectInput((dir / "missing.ts").string());
  struct Case {
    const char* name;
    bool written;
  };
  // Writing to "link.txt" is allowed because replacing that link cannot touch the recording.
  // Writing to "named.ts" is refused although it is a link too, since it was itself given as an
  // input.
  const Case cases[] = {{"rec.ts", false}, {"hard.txt", false}, {"named.ts", false}, {"link.txt", true}, {"new.txt", true}};
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WriteFileAtomically((dir / c.name).string(), "result\n"), c.written) << c.name;
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (!c.written) {
      EXPECT_NE(err.find("it would replace the input"), std::string::npos) << err;
    }
    // ReplacedInput must agree with the write: it returns some text for a refused name and an
    // empty string for a permitted one. It is asked after the write, when "link.txt" is already a
    // plain file.
    EXPECT_EQ(ReplacedInput((dir / c.name).string()).empty(), c.written) << c.name;
  }
  EXPECT_EQ(ReadFileText(dir / "rec.ts"), "recording");
  EXPECT_TRUE(fs::is_symlink(dir / "named.ts"));
  EXPECT_EQ(ReadFileText(dir / "link.txt"), "result\n");
}

// A folder standing at the target path makes the write fail, and the same folder then serves to
// check that RemoveStaleResult takes away old files but not folders or protected inputs.
TEST(AtomicWrite, FailureLeavesNoTemporaryAndRemovalOnlyTakesOldFiles) {
  const fs::path dir = ScratchDir("atomic-failure");
  fs::create_directory(dir / "result.txt");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteFileAtomically((dir / "result.txt").string(), "0 - 100\n"));
  RemoveStaleResult((dir / "result.txt").string());  // a folder stays
  // This file is not protected, so it must be removed. "input.avs" goes through the same call and
  // must survive.
  std::ofstream(dir / "Result.avs") << "an earlier run's script\n";
  std::ofstream(dir / "input.avs") << "an input\n";
  ProtectInput((dir / "input.avs").string());
  RemoveStaleResult((dir / "Result.avs").string());
  RemoveStaleResult((dir / "input.avs").string());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. Text after the first line is left open.
  EXPECT_EQ(err.rfind("Error when writing file \"" + (dir / "result.txt").string() + "\": Is a directory\n", 0), 0u)
      << err;
  // "Result.avs" is absent because it was removed, and any temporary file of the failed write
  // would show up here as an extra name.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"input.avs", "result.txt"}));
  EXPECT_TRUE(fs::is_directory(dir / "result.txt"));
}

// The debug log is printed piece by piece over a long time, so CreateTextFile gives a stream whose
// text takes the target's place only when the FilePtr is destroyed at the end of the inner block.
TEST(AtomicWrite, DebugFileAppearsWholeWhenClosed) {
  const fs::path dir = ScratchDir("atomic-debug");
  const fs::path path = dir / "extshots";
  std::ofstream(path) << "an older and longer log of an earlier run\n";
  {
    FilePtr file = CreateTextFile(path.c_str());
    ASSERT_TRUE(file);
    for (int i = 0; i < 1000; ++i) std::fprintf(file.get(), "shot number: %d;\n", i);
    // Without the flush, the text might merely be waiting in the stdio buffer, and an unchanged
    // target would prove nothing.
    std::fflush(file.get());
    EXPECT_EQ(ReadFileText(path), "an older and longer log of an earlier run\n");
  }
  const std::string text = ReadFileText(path);
  EXPECT_EQ(text.rfind("shot number: 0;\n", 0), 0u);
  // Exactly 1000 line ends show that the loop's text is complete and that nothing of the old log
  // was kept before or after it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"extshots"});
}

// The layer beneath: the target changes only on Commit, a file left uncommitted or a failed
// commit leaves nothing behind, and the file gets the mode asked for, less the umask.
TEST(AtomicWrite, TargetChangesOnlyOnCommitAndNothingIsLeftBehind) {
  const fs::path dir = ScratchDir("atomic-file");
  const std::string target = (dir / "index.vtindex").string();
  WriteFileText(target, "old");
  {
    // The inner block ends without a Commit, so the destructor has to discard the temporary file.
    AtomicFile file;
    ASSERT_EQ(file.Create(target, 0644), 0);
    // The temporary file is made in the target's own folder, since a rename can replace a file in
    // one step only within one file system.
    EXPECT_EQ(file.TemporaryPath().rfind((dir / ".index.vtindex.tmp.").string(), 0), 0u) << file.TemporaryPath();
    ASSERT_EQ(file.Write("new and longer"), 0);
    EXPECT_EQ(ReadFileText(target), "old");
  }
  EXPECT_EQ(ReadFileText(target), "old");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"index.vtindex"});

  // The umask belongs to the whole process, so it is set to a known value for this one call and
  // put back at once. Mode 0666 less 022 gives the 0644 expected below.
  const mode_t mask = ::umask(022);
  EXPECT_EQ(WriteFileAtomic(target, "new", 0666), 0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFileText(target), "new");

  fs::create_directory(dir / "folder");
  // These functions return 0 on success and otherwise the errno value, which is compared directly
  // here.
  EXPECT_EQ(WriteFileAtomic((dir / "folder").string(), "x"), EISDIR);
  EXPECT_EQ(WriteFileAtomic((dir / "missing" / "file").string(), "x"), ENOENT);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"folder", "index.vtindex"}));
}

// Paths end up in messages on a terminal, so control characters are shown as \x and two hex
// digits: the line feed becomes \x0A and the escape character \x1B. An ordinary path passes
// through unchanged.
TEST(MessagePath, EscapesControlCharactersAndShortensLongPaths) {
  EXPECT_EQ(PathForMessage("rec/show.ts"), "rec/show.ts");
  EXPECT_EQ(PathForMessage("a\nb\x1b[2J\x7f.ts"), "a\\x0Ab\\x1B[2J\\x7F.ts");
  // This is a path of over six million characters. The shortened form must stay below 300 and
  // still end with the file name, which is the part a reader needs.
  const std::string longPath = std::string(6 << 20, 'x') + "/show.ts";
  const std::string shown = PathForMessage(longPath);
  EXPECT_LT(shown.size(), 300u);
  EXPECT_NE(shown.find("..."), std::string::npos);
  EXPECT_EQ(shown.substr(shown.size() - 8), "/show.ts");
  // Not cut inside a character: "ä" is two bytes.
  std::string umlauts;
  for (int i = 0; i < 400; ++i) umlauts += "\xC3\xA4";
  const std::string cut = PathForMessage(umlauts);
  const size_t dots = cut.find("...");
  ASSERT_NE(dots, std::string::npos);
  // Each character takes two bytes, so an odd offset would mean the part before the dots ends in
  // half a character. The next check does the same for the part after them, leaving out the three
  // dots.
  EXPECT_EQ(dots % 2, 0u);
  EXPECT_EQ((cut.size() - dots - 3) % 2, 0u);
}

// A second holder of a folder waits until the first lets go, and says why it waits.
TEST(ResultFolderLock, SecondRunWaitsForTheFirst) {
  const fs::path dir = ScratchDir("folder-lock");
  // The lock is held through a pointer so that it can be released in the middle of the test, while
  // the second thread is still waiting.
  auto first = std::make_unique<ResultFolderLock>(dir.string());
  ASSERT_TRUE(first->Held());
  std::atomic<bool> secondHeld{false};
  ::testing::internal::CaptureStderr();
  std::thread second([&] {
    // The slash at the end spells the same folder differently, and both spellings must lead to the
    // same lock.
    ResultFolderLock lock(dir.string() + "/");
    secondHeld = lock.Held();
  });
  // The pause gives the second thread time to reach the lock and print its message before the
  // first one lets go.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(secondHeld);
  // This has to come before the join, because the second thread cannot finish while the first lock
  // is held.
  first.reset();
  second.join();
  EXPECT_TRUE(secondHeld);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("another run is writing its results in"), std::string::npos) << err;
  EXPECT_NE(err.find("waiting for it to finish"), std::string::npos) << err;
}

}  // namespace
