/*
 * Turns script text into a token vector in one forward pass. The main loop picks a reader by the
 * character at the current position; the reader makes its token there, moves on through Advance
 * and appends through Push. Advance keeps offset, line and column in step, which error locations
 * depend on, and Push drops line breaks that end no statement. Failures leave as a thrown
 * ScriptError. The operator table serves both the reading and the naming of tokens.
 */
#include "platform/ScriptTokenizer.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
// The line break is not a blank here, because it ends statements and needs a branch of its own.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

struct OperatorSpelling {
  const char* text;
  TokenKind kind;
};
// Longer spellings first, so that "++" wins over "+".
constexpr OperatorSpelling kOperators[] = {
    {"++", TokenKind::PlusPlus}, {"==", TokenKind::Equal},     {"!=", TokenKind::NotEqual},
    {"<>", TokenKind::NotEqual}, {"<=", TokenKind::LessEqual}, {">=", TokenKind::GreaterEqual},
    {"&&", TokenKind::And},      {"||", TokenKind::Or},        {"(", TokenKind::LeftParen},
    {")", TokenKind::RightParen}, {",", TokenKind::Comma},     {".", TokenKind::Dot},
    {"=", TokenKind::Assign},    {"+", TokenKind::Plus},       {"-", TokenKind::Minus},
    {"*", TokenKind::Star},      {"/", TokenKind::Slash},      {"%", TokenKind::Percent},
    {"<", TokenKind::Less},      {">", TokenKind::Greater},    {"!", TokenKind::Not},
    {"?", TokenKind::Question},  {":", TokenKind::Colon},
};

class Tokenizer {
 public:
  Tokenizer(const std::string& text, const std::string& fileName) : text(text), file(fileName) {}

  std::vector<Token> Run() {
    while (pos < text.size()) {
      char c = text[pos];
      if (IsBlank(c)) {
        Advance(1);
      } else if (c == '#') {
        // Stops in front of the line break, so a statement followed by a comment still gets its
        // NewLine.
        SkipToLineEnd();
      } else if (c == '/' && Peek(1) == '*') {
        SkipBlockComment();
      } else if (c == '\\') {
        ContinueAtBackslash();
      } else if (c == '\n') {
        // Made before Advance, so the token carries the position of the break and not that of the
        // next line.
        Token t = Make(TokenKind::NewLine);
        Advance(1);
        if (NextLineStartsWithBackslash()) continue;  // the next line continues this one
        Push(std::move(t));
      } else if (c == '"') {
        ReadString();
      } else if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
        // Also tested ahead of the operators: ".5" reads as one Float, while a dot with no digit
        // behind it falls through to Dot.
        ReadNumber();
      } else if (c == '$') {
        ReadHex();
      } else if (IsIdentStart(c)) {
        size_t start = pos;
        Token t = Make(TokenKind::Identifier);
        while (pos < text.size() && IsIdentChar(text[pos])) Advance(1);
        t.text = text.substr(start, pos - start);
        if (EqualsIgnoringCase(t.text, "__END__")) break;  // the rest of the file is not script
        Push(std::move(t));
      } else {
        ReadOperator();
      }
    }
    Token end = Make(TokenKind::End);
    // Closes a last line that has no line break, so the parser sees every statement end the same
    // way. An empty script yields just End.
    if (!tokens.empty() && tokens.back().kind != TokenKind::NewLine) {
      Token nl = end;
      nl.kind = TokenKind::NewLine;
      tokens.push_back(nl);
    }
    tokens.push_back(end);
    // Moves the member out, so one Tokenizer serves one Run.
    return std::move(tokens);
  }

 private:
  static bool EqualsIgnoringCase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
  }
  // Past the end this gives '\0', which fits none of the character classes, so the readers' loops
  // stop there without a bounds check.
  char Peek(size_t ahead) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }
  void Advance(size_t n) {
    // Stops at the end of the text, so a count that reaches beyond it does no harm. Columns count
    // bytes; a tab counts as one.
    for (size_t i = 0; i < n && pos < text.size(); ++i, ++pos) {
      if (text[pos] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
  }
  Token Make(TokenKind kind) const {
    Token t;
    t.kind = kind;
    t.where = {file, line, column};
    return t;
  }
  void Push(Token t) {
    // Blank lines and leading line breaks carry no statement.
    if (t.kind == TokenKind::NewLine && (tokens.empty() || tokens.back().kind == TokenKind::NewLine)) return;
    tokens.push_back(std::move(t));
  }
  // Takes the position explicitly, since a reader may already have moved past the start of the bad
  // token.
  [[noreturn]] void Fail(const std::string& message, int atLine, int atColumn) const {
    throw ScriptError{LocatedMessage(message, {file, atLine, atColumn})};
  }

  void SkipToLineEnd() {
    while (pos < text.size() && text[pos] != '\n') Advance(1);
  }
  void SkipBlockComment() {
    int l = line, c = column;
    size_t close = text.find("*/", pos + 2);
    if (close == std::string::npos) Fail("Script: unterminated comment", l, c);
    Advance(close + 2 - pos);
  }
  // A backslash followed by nothing but blanks or a comment up to the line's end joins the
  // next line to this one. A backslash that starts a line was consumed with the line break.
  void ContinueAtBackslash() {
    int l = line, c = column;
    size_t p = pos + 1;
    while (p < text.size() && IsBlank(text[p])) ++p;
    // A '#' is let through because SkipToLineEnd below drops the comment along with the rest of
    // the line.
    if (p < text.size() && text[p] != '\n' && text[p] != '#') Fail("Script: unexpected '\\'", l, c);
    Advance(p - pos);
    SkipToLineEnd();
    Advance(1);  // the line break
  }
  // Called just after a line break. On success it consumes the blanks and the backslash, so the
  // main loop goes on with the text behind them; on failure the position stays put.
  bool NextLineStartsWithBackslash() {
    size_t p = pos;
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size() || text[p] != '\\') return false;
    Advance(p + 1 - pos);
    return true;
  }
  void ReadString() {
    Token t = Make(TokenKind::String);
    // An empty string followed by something other than a quote fails this test and is read as a
    // plain pair with no content.
    bool triple = text.compare(pos, 3, "\"\"\"") == 0;
    const char* close = triple ? "\"\"\"" : "\"";
    size_t start = pos + (triple ? 3 : 1);
    // There are no escape sequences: the content runs to the next closing mark and may span lines.
    size_t end = text.find(close, start);
    if (end == std::string::npos) Fail("Script: unterminated string", t.where.line, t.where.column);
    t.text = text.substr(start, end - start);
    Advance(end + std::strlen(close) - pos);
    Push(std::move(t));
  }
  void ReadNumber() {
    Token t = Make(TokenKind::Int);
    size_t start = pos;
    while (IsDigit(Peek(0))) Advance(1);
    // The dot belongs to the number when a digit follows: "1.5" is one Float, "1.x" gives Int 1,
    // then Dot and a name.
    if (Peek(0) == '.' && IsDigit(Peek(1))) {
      t.kind = TokenKind::Float;
      Advance(1);
      while (IsDigit(Peek(0))) Advance(1);
    }
    t.text = text.substr(start, pos - start);
    errno = 0;
    if (t.kind == TokenKind::Float) {
      t.floatValue = std::strtod(t.text.c_str(), nullptr);
    } else {
      long long v = std::strtoll(t.text.c_str(), nullptr, 10);
      // The text holds digits alone, a minus being its own token, so checking the upper bound is
      // enough: 2147483647 passes, 2147483648 fails. ERANGE catches what overflows long long.
      if (errno == ERANGE || v > 2147483647LL) Fail("Script: number too large", t.where.line, t.where.column);
      t.intValue = int(v);
    }
    // Rejects "12abc", which would otherwise split into a number and a name.
    if (IsIdentStart(Peek(0))) Fail("Script: malformed number", t.where.line, t.where.column);
    Push(std::move(t));
  }
  // $RRGGBB colours and other hexadecimal ints.
  void ReadHex() {
    Token t = Make(TokenKind::Int);
    Advance(1);
    size_t start = pos;
    while (std::isxdigit(static_cast<unsigned char>(Peek(0)))) Advance(1);
    t.text = text.substr(start, pos - start);
    if (t.text.empty() || t.text.size() > 8 || IsIdentChar(Peek(0)))
      Fail("Script: malformed hexadecimal number", t.where.line, t.where.column);
    // Eight digits fill all 32 bits, so the top bit becomes the sign: $FFFFFFFF gives -1, $FF
    // gives 255.
    t.intValue = int(uint32_t(std::strtoul(t.text.c_str(), nullptr, 16)));
    Push(std::move(t));
  }
  void ReadOperator() {
    // The first match wins, hence the table's order: "<=" is found before "<". A lone '&' or '|'
    // matches no entry and ends in the error below.
    for (const OperatorSpelling& op : kOperators) {
      size_t n = std::strlen(op.text);
      if (text.compare(pos, n, op.text) == 0) {
        Token t = Make(op.kind);
        t.text = op.text;
        Advance(n);
        Push(std::move(t));
        return;
      }
    }
    unsigned char c = static_cast<unsigned char>(text[pos]);
    // Control and non-ASCII bytes are shown by number, to keep the message printable.
    std::string shown = c >= 0x20 && c < 0x7f ? std::string("'") + char(c) + "'"
                                              : "byte " + std::to_string(int(c));
    Fail("Script: unexpected character " + shown, line, column);
  }

  // A reference, so the text must outlive the Tokenizer; TokenizeScript uses both within one
  // expression.
  const std::string& text;
  std::string file;
  size_t pos = 0;
  int line = 1;
  int column = 1;
  std::vector<Token> tokens;
};

}  // namespace

std::vector<Token> TokenizeScript(const std::string& text, const std::string& fileName) {
  return Tokenizer(text, fileName).Run();
}

const char* TokenKindName(TokenKind kind) {
  switch (kind) {
    case TokenKind::Identifier: return "a name";
    case TokenKind::Int: return "an int";
    case TokenKind::Float: return "a float";
    case TokenKind::String: return "a string";
    case TokenKind::NewLine: return "the end of the line";
    case TokenKind::End: return "the end of the script";
    default: break;
  }
  // Where two spellings share a kind the earlier entry is returned, so NotEqual is named "!=".
  for (const OperatorSpelling& op : kOperators)
    if (op.kind == kind) return op.text;
  return "?";
}
