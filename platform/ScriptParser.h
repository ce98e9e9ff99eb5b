#pragma once
#include <memory>
#include <string>

#include "platform/ScriptAst.h"

// Builds the syntax tree of a script by recursive descent. Throws ScriptError with the
// location of the first token that does not fit.
std::unique_ptr<ScriptBodyNode> ParseScript(const std::string& text, const std::string& fileName);

// Deepest nesting of expressions a script may use.
constexpr int kMaxExpressionDepth = 100;
