// The program as a user gets it: installed with `cmake --install` into a prefix of its own,
// and unpacked from the Debian package that `cpack -G DEB` makes, each run from a folder
// that holds nothing but a recording.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TestPaths.h"
#include "tests/tools/ToolRun.h"

namespace fs = std::filesystem;

namespace {

struct Installs {
  fs::path prefix;     // cmake --install
  fs::path unpacked;   // dpkg -x of the package: the programs are below usr/
  fs::path package;    // the .deb
  fs::path recording;  // a short synthetic recording
  std::string error;   // why the setup failed
};

const Installs& Installed() {
  static const Installs installs = [] {
    Installs i;
    // ctest runs each test in a process of its own, side by side: a folder per test.
    const fs::path root = ScratchDir(std::string("installed-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    i.prefix = root / "prefix";
    i.unpacked = root / "deb-root";
    const std::string build = BinaryDir().string();
    if (RunCommand("cmake --install '" + build + "' --prefix '" + i.prefix.string() + "' > '" +
                   (root / "install.log").string() + "' 2>&1") != 0) {
      i.error = "cmake --install failed: " + ReadFileText(root / "install.log");
      return i;
    }
    if (RunCommand("cd '" + root.string() + "' && cpack -G DEB --config '" + build + "/CPackConfig.cmake' -B '" +
                   (root / "pkg").string() + "' > cpack.log 2>&1") != 0) {
      i.error = "cpack failed: " + ReadFileText(root / "cpack.log");
      return i;
    }
    for (const auto& entry : fs::directory_iterator(root / "pkg")) {
      if (entry.path().extension() == ".deb") i.package = entry.path();
    }
    if (i.package.empty() || RunCommand("dpkg -x '" + i.package.string() + "' '" + i.unpacked.string() + "'") != 0) {
      i.error = "no package to unpack in " + (root / "pkg").string();
      return i;
    }
    i.recording = root / "rec.ts";
    if (RunCommand("'" + ToolPath("vantrel-synth") + "' --format sd --minutes 1 --breaks 1 --break-min 25 --break-max 30 --seed 5 --out '" +
                   i.recording.string() + "' > /dev/null 2>&1") != 0) {
      i.error = "vantrel-synth failed";
    }
    return i;
  }();
  return installs;
}

// The folder that holds bin/ and share/ of each way of installing.
std::vector<std::pair<std::string, fs::path>> Roots() {
  const Installs& i = Installed();
  return {{"cmake-install", i.prefix}, {"deb", i.unpacked / "usr"}};
}

// A fresh folder with a copy of the recording, and an environment in which no user folder
// holds classifiers: only the installation's own share/vantrel can provide them.
fs::path RunFolder(const std::string& name) {
  const fs::path dir = ScratchDir("installed-run-" + name);
  fs::copy_file(Installed().recording, dir / "rec.ts");
  fs::create_directories(dir / "home");
  return dir;
}

std::string Env(const fs::path& dir) { return "env -u XDG_DATA_HOME HOME='" + (dir / "home").string() + "' "; }

TEST(Installed, FilesWhereAUserLooksForThem) {
  ASSERT_EQ(Installed().error, "");
  for (const auto& [name, root] : Roots()) {
    SCOPED_TRACE(name);
    for (const char* file : {"bin/vantrel", "bin/vantrel-cut", "bin/vantrel-render", "bin/vantrel-synth",
                             "share/vantrel/logo.clf", "share/vantrel/nologo.clf", "share/doc/vantrel/README.md",
                             "share/doc/vantrel/LICENSE", "share/doc/vantrel/vantrel.ini",
                             "share/man/man1/vantrel.1"}) {
      EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    }
  }
  // The package names the runtime libraries it needs from Debian 12.
  const fs::path dir = ScratchDir("installed-control");
  const ToolResult control = RunIn(dir, "dpkg-deb -f '" + Installed().package.string() + "' Package Depends");
  ASSERT_EQ(control.status, 0) << control.err;
  for (const char* dependency : {"Package: vantrel", "libavformat59", "libavcodec59", "libswscale6", "libavutil57",
                                 "libfreetype6", "fonts-dejavu-core"}) {
    EXPECT_NE(control.out.find(dependency), std::string::npos) << dependency << " in " << control.out;
  }
  // The man page is well formed for man(1).
  const ToolResult man = RunIn(dir, "man -l '" + (Roots()[0].second / "share/man/man1/vantrel.1").string() + "' 2>&1 | col -b");
  EXPECT_NE(man.out.find("vantrel - find the commercial breaks"), std::string::npos) << man.out;
}

// From a folder with nothing but the recording and a settings file with a misspelt key:
// the classifiers come from the installation, the key is reported, the results are written.
TEST(Installed, RunsFromAnyFolder) {
  ASSERT_EQ(Installed().error, "");
  std::string firstResult;
  for (const auto& [name, root] : Roots()) {
    SCOPED_TRACE(name);
    const fs::path dir = RunFolder(name);
    std::ofstream(dir / "vantrel.ini") << "writeEld=1\n";
    const ToolResult r = RunIn(dir, Env(dir) + "'" + (root / "bin" / "vantrel").string() + "' rec.ts");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result script has been written\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("vantrel: vantrel.ini line 1: unknown setting \"writeEld\", line ignored\n"), std::string::npos)
        << r.err;
    const std::string result = ReadFileText(dir / "result.txt");
    EXPECT_TRUE(fs::exists(dir / "Result.avs"));
    if (firstResult.empty()) firstResult = result;
    EXPECT_EQ(result, firstResult);
  }
  EXPECT_FALSE(firstResult.empty()) << "a recording with a break gives at least one line";
}

// The options of a DVR hook, from the installed program: help, version, and a Comskip-style
// call that writes the recording's own files into an output folder.
TEST(Installed, OptionsOfADvrHook) {
  ASSERT_EQ(Installed().error, "");
  for (const auto& [name, root] : Roots()) {
    SCOPED_TRACE(name);
    const fs::path dir = RunFolder("hook-" + name);
    const std::string program = Env(dir) + "'" + (root / "bin" / "vantrel").string() + "'";
    const ToolResult version = RunIn(dir, program + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vantrel 0.2 alpha\n");
    const ToolResult help = RunIn(dir, program + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: vantrel [options] [recording ...]\n", 0), 0u);
    fs::create_directories(dir / "out");
    const ToolResult run = RunIn(dir, program + " --output=out --edl --exit-found rec.ts");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{"rec.Result.avs", "rec.edl", "rec.result.txt"}));
    const ToolResult wrong = RunIn(dir, program + " --frobnicate rec.ts");
    EXPECT_EQ(wrong.status, 64);
    EXPECT_EQ(wrong.err, "vantrel: unknown option --frobnicate (vantrel --help lists the options)\n");
  }
}

// A program whose installation lost its data folder says where it looked.
TEST(Installed, MissingClassifiersNameTheFoldersSearched) {
  ASSERT_EQ(Installed().error, "");
  const fs::path dir = RunFolder("no-data");
  fs::create_directories(dir / "bin");
  fs::copy_file(Roots()[0].second / "bin" / "vantrel", dir / "bin" / "vantrel");
  const ToolResult r = RunIn(dir, Env(dir) + "bin/vantrel rec.ts");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Vantrel 0.2 alpha\n\ncan't read logo.clf\n");
  EXPECT_EQ(r.err, "vantrel: logo.clf and nologo.clf are in none of these folders: ./, " + (dir / "home").string() +
                       "/.local/share/vantrel/, " + (fs::weakly_canonical(dir) / "share" / "vantrel").string() + "/\n");
  EXPECT_FALSE(fs::exists(dir / "result.txt"));
}

}  // namespace
