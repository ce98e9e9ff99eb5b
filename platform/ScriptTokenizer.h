#pragma once
#include <string>
#include <vector>

#include "platform/ScriptValue.h"

// The tokens of the script language. Statements end at a line break; a line that ends in a
// backslash, or a line that starts with one, continues the previous line.
enum class TokenKind {
  Identifier,
  Int,
  Float,
  String,
  NewLine,
  LeftParen,
  RightParen,
  Comma,
  Dot,
  Assign,      // =
  Plus,        // +
  PlusPlus,    // ++
  Minus,       // -
  Star,        // *
  Slash,       // /
  Percent,     // %
  Equal,       // ==
  NotEqual,    // != or <>
  Less,        // <
  LessEqual,   // <=
  Greater,     // >
  GreaterEqual,  // >=
  And,         // &&
  Or,          // ||
  Not,         // !
  Question,    // ?
  Colon,       // :
  End,
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;   // identifier or string content; the spelling of a number
  int intValue = 0;
  double floatValue = 0.0;
  SourceLocation where;
};

// Splits script text into tokens; the list always ends with one End token. Throws
// ScriptError for text that is no token (an unterminated string, a stray character).
std::vector<Token> TokenizeScript(const std::string& text, const std::string& fileName);

const char* TokenKindName(TokenKind kind);
