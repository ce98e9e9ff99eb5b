#pragma once
// The command line of a tool, read against the tool's table of options. Each tool lists its
// options once (name, other spelling, kind, accepted range); one parser walks argv against
// the table from left to right and stops at the first mistake, so that every tool reads
// numbers the same way: whole, in range, nothing after them.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

enum class OptionKind { Flag, Text, Number };

struct ToolOption {
  const char* name;              // "--threads"
  const char* alias = nullptr;   // another spelling of the same option, or null
  OptionKind kind = OptionKind::Flag;
  const char* valueWord = "value";  // what a message calls the value: "bad --shuffle seed '-1'"
  long low = 0, high = 0;        // the range of a Number, both included
};

// One option as given, in the order of the command line.
struct GivenOption {
  const ToolOption* option = nullptr;
  std::string spelled;  // the name as written (the alias, when that was used)
  std::string text;     // the value of a Text or Number option
  long number = 0;      // the value of a Number option
};

struct ToolArguments {
  std::vector<GivenOption> given;
  std::vector<std::string> positional;

  // Occurrences of the option of that name (whichever spelling was used).
  size_t Count(const char* name) const;
  bool Has(const char* name) const { return Count(name) > 0; }
  // The last occurrence, or null.
  const GivenOption* Last(const char* name) const;
  // The value of the last occurrence, or `otherwise` when the option is not given.
  std::string Text(const char* name, const std::string& otherwise = "") const;
  long Number(const char* name, long otherwise) const;
};

struct ToolParsing {
  bool help = true;         // --help and -h ask for the usage text
  bool positionals = true;  // words that are no option ("-" among them) are operands
};

enum class ArgumentsOutcome {
  Run,       // the arguments are read
  Help,      // --help or -h: print the usage text on standard output, exit 0
  Usage,     // an unknown option, a missing value or an operand where none is taken:
             // print the usage text on standard error, exit 2
  BadValue,  // a value that is not a whole number in range: *error says which, exit 64
};

// Reads argv[1..argc-1]. A value is the next word, whatever it looks like.
ArgumentsOutcome ParseToolArguments(int argc, char** argv, std::span<const ToolOption> table, ToolParsing rules,
                                    ToolArguments* arguments, std::string* error);

// Whether `text` is a whole decimal number from low to high, with nothing before or after it.
bool ParseWholeNumber(const char* text, long low, long high, long* value);

// "bad --frames list '5,x'": the message of a value the tool itself finds wrong.
std::string BadValueMessage(const GivenOption& given);

// The exit status of a command-line mistake that has a message of its own.
constexpr int kExitBadValue = 64;
// Prints "tool: message" on standard error and returns kExitBadValue.
int ReportBadValue(const char* tool, const std::string& message);

// What a tool does when the parse says other than Run: prints `usage` on standard output
// (Help) or standard error (Usage), or "tool: badValue" (BadValue), and returns the exit
// status (0, 2, 64). -1 for Run: the tool goes on.
int ExitStatusOf(ArgumentsOutcome outcome, const char* tool, const char* usage, const std::string& badValue);
