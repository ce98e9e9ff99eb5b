// Evaluation of the syntax tree: one Evaluate per node kind, and the operators.
#include <climits>
#include <cmath>
#include <strings.h>

#include "platform/ScriptAst.h"
#include "platform/ScriptClips.h"
#include "platform/ScriptEnvironment.h"
#include "platform/ScriptFunctions.h"

namespace {

[[noreturn]] void Fail(const std::string& message, const SourceLocation& where) {
  throw ScriptError{LocatedMessage(message, where)};
}

const char* OperatorText(TokenKind op) { return TokenKindName(op); }

[[noreturn]] void Mismatch(TokenKind op, const ScriptValue& a, const ScriptValue& b, const SourceLocation& where) {
  Fail(std::string("Script: cannot apply '") + OperatorText(op) + "' to " + ValueKindName(a.Kind()) + " and " +
           ValueKindName(b.Kind()),
       where);
}

// The operands are ints and the work is done in 64 bits, so the true result is there to be
// checked: INT_MAX + 1 fails here instead of wrapping, and so does INT_MIN / -1.
ScriptValue IntResult(int64_t value, const SourceLocation& where) {
  if (value < INT_MIN || value > INT_MAX) Fail("Script: integer overflow", where);
  return ScriptValue(int(value));
}

// Needs two numbers, which Apply checks first. Two ints stay an int, so 7 / 2 gives 3 and -7 / 2
// gives -3; a float on either side makes it a float operation, so 7 / 2.0 gives 3.5.
ScriptValue Arithmetic(TokenKind op, const ScriptValue& a, const ScriptValue& b, const SourceLocation& where) {
  if (a.Kind() == ValueKind::Int && b.Kind() == ValueKind::Int) {
    int64_t x = a.AsInt(), y = b.AsInt();
    switch (op) {
      case TokenKind::Plus:
      case TokenKind::PlusPlus: return IntResult(x + y, where);
      case TokenKind::Minus: return IntResult(x - y, where);
      case TokenKind::Star: return IntResult(x * y, where);
      case TokenKind::Slash:
        // C++ leaves int division by zero undefined, so it has to become a script error before the
        // division.
        if (y == 0) Fail("Script: division by zero", where);
        return IntResult(x / y, where);
      default:
        if (y == 0) Fail("Script: division by zero", where);
        return IntResult(x % y, where);
    }
  }
  double x = a.AsFloat(), y = b.AsFloat();
  switch (op) {
    case TokenKind::Plus:
    case TokenKind::PlusPlus: return ScriptValue(x + y);
    case TokenKind::Minus: return ScriptValue(x - y);
    case TokenKind::Star: return ScriptValue(x * y);
    case TokenKind::Slash: return ScriptValue(x / y);
    default: return ScriptValue(std::fmod(x, y));
  }
}

// Reduces both sides to an order below, at or above zero, which the operator then reads. An int
// and a float compare as floats, so 1 == 1.0 is true; bools know only == and !=, and other pairs,
// such as a string and an int, are an error.
ScriptValue Compare(TokenKind op, const ScriptValue& a, const ScriptValue& b, const SourceLocation& where) {
  int order = 0;
  if (a.IsNumber() && b.IsNumber()) {
    double x = a.AsFloat(), y = b.AsFloat();
    order = x < y ? -1 : x > y ? 1 : 0;
  } else if (a.Kind() == ValueKind::String && b.Kind() == ValueKind::String) {
    order = strcasecmp(a.AsString().c_str(), b.AsString().c_str());  // strings compare ignoring case
  } else if (a.Kind() == ValueKind::Bool && b.Kind() == ValueKind::Bool &&
             (op == TokenKind::Equal || op == TokenKind::NotEqual)) {
    order = a.AsBool() == b.AsBool() ? 0 : 1;
  } else {
    Mismatch(op, a, b, where);
  }
  switch (op) {
    case TokenKind::Equal: return ScriptValue(order == 0);
    case TokenKind::NotEqual: return ScriptValue(order != 0);
    case TokenKind::Less: return ScriptValue(order < 0);
    case TokenKind::LessEqual: return ScriptValue(order <= 0);
    case TokenKind::Greater: return ScriptValue(order > 0);
    default: return ScriptValue(order >= 0);
  }
}

ScriptValue Apply(TokenKind op, const ScriptValue& a, const ScriptValue& b, const SourceLocation& where) {
  switch (op) {
    case TokenKind::Plus:
    case TokenKind::PlusPlus:
      if (a.IsClip() && b.IsClip()) {
        std::string error;
        ClipPtr joined = SpliceClip::Make(a.AsClip(), b.AsClip(), &error);
        if (!joined) Fail("Splice: " + error, where);
        return joined;
      }
      if (a.Kind() == ValueKind::String && b.Kind() == ValueKind::String) return ScriptValue(a.AsString() + b.AsString());
      if (a.IsNumber() && b.IsNumber()) return Arithmetic(op, a, b, where);
      // Mismatch throws, so control cannot run on into the cases below.
      Mismatch(op, a, b, where);
    case TokenKind::Minus:
    case TokenKind::Star:
    case TokenKind::Slash:
    case TokenKind::Percent:
      if (a.IsNumber() && b.IsNumber()) return Arithmetic(op, a, b, where);
      Mismatch(op, a, b, where);
    // The parser puts only additive, multiplicative and comparison operators into a chain, so what
    // is left here is a comparison.
    default: return Compare(op, a, b, where);
  }
}

// Numbers, strings and clips are not converted to bool, so 1 ? a : b is an error.
bool Condition(const ScriptValue& v, const SourceLocation& where) {
  if (v.Kind() != ValueKind::Bool) Fail(std::string("Script: a condition must be bool, not ") + ValueKindName(v.Kind()), where);
  return v.AsBool();
}

}  // namespace

ScriptValue LiteralNode::Evaluate(ScriptEnvironment&) const { return value; }

ScriptValue NameNode::Evaluate(ScriptEnvironment& env) const {
  // A variable hides a function of the same name when written without parentheses; with them,
  // CallNode goes straight to the function.
  if (const ScriptValue* value = env.Find(name)) return *value;
  // The empty argument list lets a bare Width work on the clip in `last`.
  if (IsScriptFunction(name)) return CallScriptFunction(env, name, {}, where);
  Fail("Script: there is no variable or function named '" + name + "'", where);
}

ScriptValue CallNode::Evaluate(ScriptEnvironment& env) const {
  std::vector<CallArgument> values;
  values.reserve(arguments.size());
  for (const ArgumentNode& a : arguments) {
    ScriptValue v = a.value->Evaluate(env);
    // Void stands for "not given" once arguments are in their slots, so an argument without a
    // value, such as a LoadPlugin call, is turned down here, at its own place in the script.
    if (v.IsVoid()) Fail("Script: an argument of " + name + " has no value", a.value->where);
    values.push_back({a.name, std::move(v)});
  }
  return CallScriptFunction(env, name, std::move(values), where);
}

ScriptValue UnaryNode::Evaluate(ScriptEnvironment& env) const {
  ScriptValue v = operand->Evaluate(env);
  if (op == TokenKind::Not) return ScriptValue(!Condition(v, where));
  // Widened before negating, since -INT_MIN does not fit an int; IntResult then reports the
  // overflow.
  if (v.Kind() == ValueKind::Int) return op == TokenKind::Minus ? IntResult(-int64_t(v.AsInt()), where) : v;
  if (v.Kind() == ValueKind::Float) return op == TokenKind::Minus ? ScriptValue(-v.AsFloat()) : v;
  Fail(std::string("Script: cannot apply '") + OperatorText(op) + "' to " + ValueKindName(v.Kind()), where);
}

// Folds from left to right, so 10 - 3 - 2 is (10 - 3) - 2 = 5. Comparisons chain the same way: 1 <
// 2 < 3 becomes true < 3, which is an error.
ScriptValue ChainNode::Evaluate(ScriptEnvironment& env) const {
  ScriptValue value = first->Evaluate(env);
  for (const Link& link : rest) value = Apply(link.op, value, link.operand->Evaluate(env), link.where);
  return value;
}

ScriptValue ConditionalNode::Evaluate(ScriptEnvironment& env) const {
  // Just the chosen branch is evaluated, so the other one may hold a call that would fail or an
  // Import that must not run.
  return Condition(condition->Evaluate(env), where) ? ifTrue->Evaluate(env) : ifFalse->Evaluate(env);
}

ScriptValue LogicalNode::Evaluate(ScriptEnvironment& env) const {
  bool a = Condition(left->Evaluate(env), where);
  // A false left side settles && and a true one settles ||; the right side is then neither
  // evaluated nor checked for being bool.
  if (op == TokenKind::And ? !a : a) return ScriptValue(a);
  return ScriptValue(Condition(right->Evaluate(env), where));
}

ScriptValue AssignmentNode::Evaluate(ScriptEnvironment& env) const {
  // Evaluated before the variable is set, so x = x + 1 reads the old x.
  ScriptValue v = value->Evaluate(env);
  if (v.IsVoid()) Fail("Script: nothing to assign to '" + name + "'", where);
  env.Set(name, std::move(v));
  // Void tells ScriptBodyNode that this statement gave no value.
  return {};
}

ScriptValue ExpressionStatementNode::Evaluate(ScriptEnvironment& env) const {
  ScriptValue v = expression->Evaluate(env);
  // This is how a bare BlankClip() line feeds a Trim(0, 50) on the next line, which picks up
  // `last`. Other values, such as the int of a bare Width, leave `last` alone.
  if (v.IsClip()) env.Set("last", v);
  return v;
}

ScriptValue ReturnNode::Evaluate(ScriptEnvironment& env) const {
  ScriptValue v = expression->Evaluate(env);
  // Set after the expression has been evaluated, so that a script body run by an Import inside the
  // expression does not find the flag raised by this statement.
  env.returning = true;
  return v;
}

ScriptValue ScriptBodyNode::Evaluate(ScriptEnvironment& env) const {
  ScriptValue result;
  for (const NodePtr& statement : statements) {
    // Each statement replaces the result, so only the final one counts: a script ending in 5 gives
    // 5 even when `last` holds a clip.
    result = statement->Evaluate(env);
    if (env.returning) return result;
  }
  if (!result.IsVoid()) return result;
  // Reached when the final statement gave nothing, say BlankClip() followed by x = 1: the script's
  // value is then `last`, or Void when that is not set either.
  const ScriptValue* last = env.Find("last");
  return last ? *last : ScriptValue();
}
