// The tools' one option parser: every tool reads its numbers the same way, and a number that
// is not one ends the tool with one line and exit status 64 before anything is read or written.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "tests/tools/ToolRun.h"
#include "tools/common/ToolOptions.h"

namespace {

// Both ends of a Number's range are allowed: the cases accept 0 and 64 for --threads and refuse -1
// and 65. An entry that names no kind, such as --md5, is a flag and takes no value.
constexpr ToolOption kTable[] = {
    {"--md5"},
    {"--name", nullptr, OptionKind::Text},
    {"--threads", nullptr, OptionKind::Number, "value", 0, 64},
    {"--crf", "--quality", OptionKind::Number, "value", 0, 63},
};

// For Usage and Help only the outcome is compared, so expected stays empty in those cases.
struct ParseCase {
  const char* words;  // argv[1..], separated by spaces; "''" is an empty word
  ToolParsing rules;
  ArgumentsOutcome outcome;
  const char* expected;  // Run: "option=value ..." then "| operands"; BadValue: the message
};

// The pointers in argv are taken only once words is complete, because a push_back that reallocates
// would move the strings and leave earlier pointers dangling. Unlike main's argv, this array has
// no closing null pointer, so only the count bounds it.
ArgumentsOutcome Parse(const ParseCase& c, ToolArguments* arguments, std::string* error) {
  std::vector<std::string> words = {"tool"};
  std::istringstream in(c.words);
  // Extraction with >> skips white space and can never yield an empty word, hence the '' marker
  // for one.
  for (std::string w; in >> w;) words.push_back(w == "''" ? "" : w);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return ParseToolArguments(int(argv.size()), argv.data(), kTable, c.rules, arguments, error);
}

// Flattens a parse into one comparable line, keeping the order and the spelling used on the
// command line. "--threads 4 --md5 a -" becomes "--threads=4 --md5 | a -". Each option is followed
// by a space, and with no operands the text ends at the bar.
std::string Describe(const ToolArguments& arguments) {
  std::string text;
  for (const GivenOption& g : arguments.given) {
    text += g.spelled;
    if (g.option->kind != OptionKind::Flag) {
      text += '=';
      // A number is printed from its parsed value and not from the word given, so the comparison
      // covers the conversion too.
      text += g.option->kind == OptionKind::Number ? std::to_string(g.number) : g.text;
    }
    text += ' ';
  }
  text += "|";
  for (const std::string& p : arguments.positional) text += " " + p;
  return text;
}

// Words are judged from left to right and the first one that settles the outcome wins: --md5 -h
// gives Help, but --bogus --help gives Usage. A lone "-" is an operand, while "-x" is an unknown
// option.
TEST(ToolOptions, ReadsTheCommandLineAgainstTheTable) {
  // The default rules accept both --help and operands. With help off, --help is an unknown option
  // like any other and ends in Usage.
  const ToolParsing plain{}, noOperands{.help = false, .positionals = false};
  const ParseCase cases[] = {
      {"--threads 4 --md5 a -", plain, ArgumentsOutcome::Run, "--threads=4 --md5 | a -"},
      {"--quality 3 --crf 63", plain, ArgumentsOutcome::Run, "--quality=3 --crf=63 |"},
      {"--name --threads", plain, ArgumentsOutcome::Run, "--name=--threads |"},  // a value is the next word
      {"--threads 0 --threads 64", plain, ArgumentsOutcome::Run, "--threads=0 --threads=64 |"},
      {"--threads 4x", plain, ArgumentsOutcome::BadValue, "bad --threads value '4x'"},
      {"--threads ''", plain, ArgumentsOutcome::BadValue, "bad --threads value ''"},
      {"--threads 65", plain, ArgumentsOutcome::BadValue, "bad --threads value '65'"},
      {"--threads -1", plain, ArgumentsOutcome::BadValue, "bad --threads value '-1'"},
      {"--threads 99999999999999999999", plain, ArgumentsOutcome::BadValue, "bad --threads value '99999999999999999999'"},
      {"--quality 1.5", plain, ArgumentsOutcome::BadValue, "bad --quality value '1.5'"},
      {"--threads", plain, ArgumentsOutcome::Usage, ""},
      {"--bogus", plain, ArgumentsOutcome::Usage, ""},
      {"-x a", plain, ArgumentsOutcome::Usage, ""},
      {"--md5 -h", plain, ArgumentsOutcome::Help, ""},
      {"--bogus --help", plain, ArgumentsOutcome::Usage, ""},  // the first mistake is the one told
      {"--threads x --bogus", plain, ArgumentsOutcome::BadValue, "bad --threads value 'x'"},
      {"a", noOperands, ArgumentsOutcome::Usage, ""},
      {"--help", noOperands, ArgumentsOutcome::Usage, ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.words);
    // Fresh objects for each case, so no option or message from an earlier case can satisfy a
    // later one.
    ToolArguments arguments;
    std::string error;
    ASSERT_EQ(Parse(c, &arguments, &error), c.outcome);
    if (c.outcome == ArgumentsOutcome::Run) {
      EXPECT_EQ(Describe(arguments), c.expected);
    } else if (c.outcome == ArgumentsOutcome::BadValue) {
      EXPECT_EQ(error, c.expected);
    }
  }
  ToolArguments arguments;
  std::string error;
  // The two spellings are one option: --quality 7 and --crf 9 both count under --crf, giving 2,
  // and the last given, 9, is the one Last returns.
  ASSERT_EQ(Parse({"--quality 7 --threads 2 --crf 9", plain, ArgumentsOutcome::Run, ""}, &arguments, &error),
            ArgumentsOutcome::Run);
  EXPECT_EQ(arguments.Count("--crf"), 2u);
  EXPECT_EQ(arguments.Last("--crf")->number, 9);
  EXPECT_FALSE(arguments.Has("--name"));
  // Last gives a null pointer for an option that was not given, so a caller must check before
  // reading its number.
  EXPECT_EQ(arguments.Last("--name"), nullptr);
}

// Each tool, given a number that is none, says so in one line and exits 64, reading nothing.
TEST(ToolOptions, EveryToolRefusesAGarbageNumberWithExitStatus64) {
  // The inputs named below are not created in this folder. A tool that opened its input before
  // checking its numbers would fail on the missing file instead of exiting with 64.
  const std::filesystem::path dir = ScratchDir("tool-options-garbage");
  struct Case {
    const char* tool;
    const char* arguments;
    const char* message;
  };
  // Besides malformed words there are well-formed numbers just out of range, --crf 64 and --folds
  // 1. The noun in the message depends on the option: value, seed or list.
  const Case cases[] = {
      {"vantrel-score", "--truth missing.truth --frames 12x --result missing.txt", "bad --frames value '12x'"},
      {"vantrel-score", "--truth missing.truth --frames '' --result missing.txt", "bad --frames value ''"},
      {"vantrel-frames", "--md5 --threads abc missing.ts", "bad --threads value 'abc'"},
      {"vantrel-frames", "--md5 --shuffle -1 missing.ts", "bad --shuffle seed '-1'"},
      {"vantrel-frames", "--md5 --frames 3,x missing.ts", "bad --frames list '3,x'"},
      {"vantrel-render", "--quality 7q missing.avs out.mp4", "bad --quality value '7q'"},
      {"vantrel-render", "--crf 64 missing.avs out.mp4", "bad --crf value '64'"},
      {"vantrel-train", "fit --logo-out l.clf --nologo-out n.clf --rounds 6x missing.features", "bad --rounds value '6x'"},
      {"vantrel-train", "fit --logo-out l.clf --nologo-out n.clf --folds 1 missing.features", "bad --folds value '1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    const ToolResult r = RunIn(dir, ToolPath(c.tool) + " " + c.arguments);
    EXPECT_EQ(r.status, kExitBadValue);
    // The whole of stderr is compared, so a second line or a usage text after the message fails
    // the test.
    EXPECT_EQ(r.err, std::string(c.tool) + ": " + c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
  // A mistake of another kind is told as before: the usage text, exit status 2.
  for (const char* tool : {"vantrel-score", "vantrel-frames", "vantrel-render", "vantrel-cut", "vantrel-train fit"}) {
    SCOPED_TRACE(tool);
    // Quoting the path here would turn "vantrel-train fit" into a single program name; the
    // subcommand has to stay a word of its own.
    const ToolResult r = RunIn(dir, ToolPath(tool) + " --bogus");
    EXPECT_EQ(r.status, 2);
    // rfind with position 0 can match only at the very start, so this checks a prefix.
    EXPECT_EQ(r.err.rfind("usage: ", 0), 0u) << r.err;
  }
}

}  // namespace
