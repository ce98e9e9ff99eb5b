/*
 * Parses a command line against a table of options and turns the outcome into an exit status.
 * ParseToolArguments collects options and positionals in the order given and stops at the first
 * error or help request; Count, Last, Text and Number then query that list by an option's main
 * name, whichever spelling was typed.
 */
#include "tools/common/ToolOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/common/MessageText.h"

namespace {

bool Named(const ToolOption& option, const char* word) {
  return std::strcmp(option.name, word) == 0 || (option.alias && std::strcmp(option.alias, word) == 0);
}

}  // namespace

// Accepts the text only if strtol consumes all of it: "12x" and "" fail, as does a number outside
// low to high. On failure *value is left untouched.
bool ParseWholeNumber(const char* text, long low, long high, long* value) {
  // strtol reports overflow through errno but does not reset it on success.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

size_t ToolArguments::Count(const char* name) const {
  size_t count = 0;
  for (const GivenOption& g : given)
    if (std::strcmp(g.option->name, name) == 0) ++count;
  return count;
}

// Searches from the back, so a repeated option takes its last value.
const GivenOption* ToolArguments::Last(const char* name) const {
  for (auto it = given.rbegin(); it != given.rend(); ++it)
    if (std::strcmp(it->option->name, name) == 0) return &*it;
  return nullptr;
}

std::string ToolArguments::Text(const char* name, const std::string& otherwise) const {
  const GivenOption* given = Last(name);
  return given ? given->text : otherwise;
}

long ToolArguments::Number(const char* name, long otherwise) const {
  const GivenOption* given = Last(name);
  return given ? given->number : otherwise;
}

std::string BadValueMessage(const GivenOption& given) {
  return "bad " + given.spelled + " " + given.option->valueWord + " " + Quoted(given.text);
}

int ReportBadValue(const char* tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
  return kExitBadValue;
}

// Returns -1 when the tool should carry on; other results are exit statuses. Requested help goes
// to stdout, usage after an error to stderr.
int ExitStatusOf(ArgumentsOutcome outcome, const char* tool, const char* usage, const std::string& badValue) {
  switch (outcome) {
    case ArgumentsOutcome::Run: return -1;
    case ArgumentsOutcome::Help: std::fputs(usage, stdout); return 0;
    case ArgumentsOutcome::Usage: std::fputs(usage, stderr); return 2;
    case ArgumentsOutcome::BadValue: return ReportBadValue(tool, badValue);
  }
  return 2;
}

ArgumentsOutcome ParseToolArguments(int argc, char** argv, std::span<const ToolOption> table, ToolParsing rules,
                                    ToolArguments* arguments, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (rules.help && (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0)) return ArgumentsOutcome::Help;
    const ToolOption* option = nullptr;
    for (const ToolOption& candidate : table)
      if (Named(candidate, word)) option = &candidate;
    if (!option) {
      // A lone "-" counts as a positional, not as an option.
      const bool looksLikeOption = word[0] == '-' && word[1] != '\0';
      if (looksLikeOption || !rules.positionals) return ArgumentsOutcome::Usage;
      arguments->positional.push_back(word);
      continue;
    }
    GivenOption given;
    given.option = option;
    given.spelled = word;
    if (option->kind != OptionKind::Flag) {
      if (i + 1 >= argc) return ArgumentsOutcome::Usage;
      // The next word is the value whatever it looks like, so "-5" or "--help" is consumed here
      // and not parsed as an option.
      given.text = argv[++i];
      if (option->kind == OptionKind::Number &&
          !ParseWholeNumber(given.text.c_str(), option->low, option->high, &given.number)) {
        *error = BadValueMessage(given);
        return ArgumentsOutcome::BadValue;
      }
    }
    // The entry points into the table, which must outlive the arguments.
    arguments->given.push_back(std::move(given));
  }
  return ArgumentsOutcome::Run;
}
