// Where the classifier files are looked for, and which folder a run takes them from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/DataFiles.h"
#include "core/RecordingAnalyzer.h"
#include "tests/support/TestPaths.h"

namespace {

// Checks the order in which data folders are searched and which folder the classifier pair is
// loaded from. ScopedEnv changes an environment variable for one scope and puts the former state
// back, so the folder checks depend neither on the user's settings nor on each other. The loading
// test builds folders with no, one or unreadable classifier files and compares the result and the
// printed messages.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name(name) {
    // The old value is copied before the change, since setenv may invalidate what getenv returned.
    // The flag tells a variable that was unset from one that was set but empty.
    if (const char* old = std::getenv(name)) previous = old, had = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had) setenv(name, previous.c_str(), 1);
    else unsetenv(name);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name;
  std::string previous;
  bool had = false;
};

TEST(DataFiles, FoldersInOrder) {
  EXPECT_EQ(InstalledDataFolder("/opt/v/bin/vantrel"), "/opt/v/share/vantrel/");
  EXPECT_EQ(InstalledDataFolder("vantrel"), "");
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv data("XDG_DATA_HOME", "/data");
    const auto folders = DataFolders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], "./");
    EXPECT_EQ(folders[1], "/data/vantrel/");
    // The third folder follows from the running executable, so this holds only while the test is
    // built as tests/test_app below the build folder.
    EXPECT_EQ(folders[2], InstalledDataFolder((BinaryDir() / "tests" / "test_app").string()));
  }
  // An empty or relative XDG_DATA_HOME means the default below HOME.
  for (const char* value : {"", "relative/dir"}) {
    ScopedEnv data("XDG_DATA_HOME", value);
    EXPECT_EQ(DataFolders()[1], "/home/u/.local/share/vantrel/") << value;
  }
}

// Both files come from the first folder that holds either of them; a folder with one file
// is not completed from another, since the two are trained together.
TEST(DataFiles, ClassifiersFromTheFirstFolderHoldingEither) {
  const auto root = ScratchDir("data-files");
  // Folder names carry a closing slash because file names are appended to them directly.
  const std::string good = (SourceDir() / "data").string() + "/";
  for (const char* sub : {"empty", "half", "broken"}) std::filesystem::create_directories(root / sub);
  std::filesystem::copy_file(good + "logo.clf", root / "half" / "logo.clf");
  std::ofstream(root / "broken" / "logo.clf") << "not a classifier";
  std::ofstream(root / "broken" / "nologo.clf") << "not a classifier";
  const std::string empty = (root / "empty").string() + "/";
  const std::string half = (root / "half").string() + "/";
  const std::string broken = (root / "broken").string() + "/";

  // In the second case the folder "half" is chosen for its logo.clf, and loading then fails on
  // nologo.clf although "good" comes next in the list.
  const struct {
    const char* name;
    std::vector<std::string> folders;
    bool loads;
    std::string stdoutText;
    std::string stderrStart;
  } cases[] = {
      {"skips_empty", {empty, good, broken}, true, "", ""},
      {"half_is_not_completed", {empty, half, good}, false, "can't read nologo.clf\n", half + "nologo.clf: cannot open"},
      {"first_with_files_wins", {broken, good}, false, "can't read logo.clf\n", broken + "logo.clf: number 1"},
      {"none", {empty, empty + "missing/"}, false, "can't read logo.clf\n",
       "vantrel: logo.clf and nologo.clf are in none of these folders: " + empty + ", " + empty + "missing/\n"},
  };
  for (const auto& c : cases) {
    RecordingAnalyzer analyzer;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool loaded = analyzer.LoadClassifiers(c.folders);
    // Both captures end before the first expectation, so failure reports are not swallowed.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, c.loads) << c.name;
    EXPECT_EQ(out, c.stdoutText) << c.name;
    // Searching backwards from position 0 can match only at the start, so the rest of the message
    // is left open.
    EXPECT_EQ(err.rfind(c.stderrStart, 0), 0u) << c.name << ": " << err;
    if (c.loads) {
      EXPECT_FALSE(analyzer.logoClassifier.weakClassifiers.empty()) << c.name;
    }
  }
}

}  // namespace
