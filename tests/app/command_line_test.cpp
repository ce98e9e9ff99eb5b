// The command line: plain calls, options, Comskip's spellings and mistakes.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/CommandLine.h"
#include "tests/support/TestPaths.h"

namespace {

// Feeds literal argument lists to the parser inside the test process and compares the filled
// CommandLine, or the exact error text, with what is expected. Every case goes through Parse,
// which returns the verdict, the parsed line and the message together, so that a test can print
// the error when a call is refused unexpectedly. No recording is opened; the names are only
// strings, except for one scratch folder that has to exist.
struct Parsed {
  bool ok;
  CommandLine line;
  std::string error;
};

// Takes its own copy of the arguments to put the program name in front as argv[0]. The pointers
// are collected only after that insert, because it can move the strings. The closing null is not
// counted: {"a.ts", "--edl"} gives argc 3 and four pointers. The strings die on return, so the
// parsed line must not point into them.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "vantrel");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed p;
  p.ok = ParseCommandLine(int(args.size()), argv.data(), &p.line, &p.error);
  return p;
}

TEST(CommandLine, PlainCallsStayPlain) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"show.ts"}, {"--", "-odd.ts"}}) {
    const Parsed p = Parse(args);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.line.plainCall) << args.size();
    // The last argument alone is expected as input, so "--" itself must not appear there. With no
    // arguments the range is empty; the choice of begin() avoids stepping back from the end of an
    // empty vector.
    EXPECT_EQ(p.line.inputs, std::vector<std::string>(args.empty() ? args.begin() : args.end() - 1, args.end()));
  }
  // Several recordings, or any option, make an option call.
  EXPECT_FALSE(Parse({"a.ts", "b.ts"}).line.plainCall);
  EXPECT_FALSE(Parse({"--edl", "a.ts"}).line.plainCall);
}

TEST(CommandLine, OptionsAndTheirComskipSpellings) {
  const Parsed p = Parse({"-o", "/out", "--ini", "my.ini", "--classifiers=/clf", "--threads", "3", "-q", "--progress",
                          "--edl", "--chapters", "--frame-list", "--timeline", "t.png", "--exit-found",
                          "--keep-source-script", "rec.ts"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.line.outputDir, "/out");
  EXPECT_EQ(p.line.settingsFile, "my.ini");
  EXPECT_EQ(p.line.classifierDir, "/clf");
  EXPECT_EQ(p.line.threads, 3);
  // The flags share one check, so a failure here does not tell which of them was missed.
  EXPECT_TRUE(p.line.quiet && p.line.progress && p.line.edl && p.line.chapters && p.line.frameList &&
              p.line.exitFound && p.line.keepSourceScript);
  EXPECT_EQ(p.line.timeline, "t.png");
  EXPECT_EQ(p.line.inputs, std::vector<std::string>{"rec.ts"});

  // A DVR script written for Comskip.
  const Parsed c = Parse({"--ini=/etc/comskip.ini", "--output=/var/out", "--output-filename=Show 1", "--quiet",
                          "--hwassist", "--verbose=10", "--threads=2", "/rec/Show.ts"});
  // --hwassist and --verbose=10 have no expectation of their own: the test only needs them to be
  // accepted, and an unknown option would make ok false.
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.line.settingsFile, "/etc/comskip.ini");
  EXPECT_EQ(c.line.outputDir, "/var/out");
  EXPECT_EQ(c.line.outputName, "Show 1");
  EXPECT_EQ(c.line.threads, 2);
  EXPECT_TRUE(c.line.quiet);
  EXPECT_EQ(c.line.inputs, std::vector<std::string>{"/rec/Show.ts"});

  // Comskip's "recording output-folder" form, only when the second argument is a folder.
  const std::string folder = ScratchDir("cmdline-out").string();
  const Parsed f = Parse({"rec.ts", folder});
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.line.outputDir, folder);
  EXPECT_EQ(f.line.inputs, std::vector<std::string>{"rec.ts"});
  EXPECT_FALSE(f.line.plainCall);
  EXPECT_EQ(Parse({"a.ts", "b.ts"}).line.inputs.size(), 2u);
}

TEST(CommandLine, MistakesAreErrorsNeverFileNames) {
  // Messages are compared whole, so a change of wording in the parser has to be repeated here.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--helpme"}, "unknown option --helpme (vantrel --help lists the options)"},
      {{"-x", "a.ts"}, "unknown option -x (vantrel --help lists the options)"},
      {{"--edl=1", "a.ts"}, "the option --edl=1 takes no value (vantrel --help lists the options)"},
      {{"a.ts", "-o"}, "the option -o needs a value"},
      {{"a.ts", "--ini"}, "the option --ini needs a value"},
      {{"--threads=abc", "a.ts"}, "--threads takes a number from 0 to 256, not \"abc\""},
      {{"--threads", "257", "a.ts"}, "--threads takes a number from 0 to 256, not \"257\""},
      {{"--edl"}, "no recording given (vantrel --help shows how to call it)"},
      {{"--timeline", "t.png", "a.ts", "b.ts"},
       "--timeline names one picture, so it takes one recording (writeTimeline=1 makes one for each)"},
      {{"--output-filename=x", "a.ts", "b.ts"},
       "--output-filename names the outputs of one recording; it cannot be used with several"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_FALSE(p.ok) << c.args[0];
    EXPECT_EQ(p.error, c.error) << c.args[0];
  }
  // Options may follow the recordings: only "--" ends them.
  EXPECT_TRUE(Parse({"a.ts", "--edl"}).line.edl);
  // Only the flag is looked at, not ok. Neither call names a recording, which is an error for
  // --edl alone.
  EXPECT_TRUE(Parse({"--help"}).line.help);
  EXPECT_TRUE(Parse({"--version"}).line.version);
}

}  // namespace
