#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ScriptTokenizer.h"
#include "platform/ScriptValue.h"

class ScriptEnvironment;

// The syntax tree of a script. Every node knows where it stands in the script text and
// evaluates itself; statements return their value (Void for assignments).
struct ScriptNode {
  explicit ScriptNode(SourceLocation where) : where(std::move(where)) {}
  virtual ~ScriptNode() = default;
  virtual ScriptValue Evaluate(ScriptEnvironment& env) const = 0;

  SourceLocation where;
  int depth = 1;  // height of the subtree, bounded by the parser so evaluation cannot overflow
};
using NodePtr = std::unique_ptr<ScriptNode>;

struct LiteralNode : ScriptNode {
  LiteralNode(SourceLocation w, ScriptValue v) : ScriptNode(std::move(w)), value(std::move(v)) {}
  ScriptValue Evaluate(ScriptEnvironment& env) const override;
  ScriptValue value;
};

// A bare name: the variable of that name when there is one, else a call without arguments.
struct NameNode : ScriptNode {
  NameNode(SourceLocation w, std::string n) : ScriptNode(std::move(w)), name(std::move(n)) {}
  ScriptValue Evaluate(ScriptEnvironment& env) const override;
  std::string name;
};

struct ArgumentNode {
  std::string name;  // empty for a positional argument
  NodePtr value;
};

// name(args) or receiver.name(args); the receiver is the first positional argument.
struct CallNode : ScriptNode {
  CallNode(SourceLocation w, std::string n) : ScriptNode(std::move(w)), name(std::move(n)) {}
  ScriptValue Evaluate(ScriptEnvironment& env) const override;
  std::string name;
  std::vector<ArgumentNode> arguments;
};

struct UnaryNode : ScriptNode {
  UnaryNode(SourceLocation w, TokenKind o, NodePtr x) : ScriptNode(std::move(w)), op(o), operand(std::move(x)) {}
  ScriptValue Evaluate(ScriptEnvironment& env) const override;
  TokenKind op;
  NodePtr operand;
};

// operand (op operand)*, evaluated from left to right. Operators of one precedence level
// share a chain, so a long sum of clips does not nest.
struct ChainNode : ScriptNode {
  struct Link {
    TokenKind op;
    SourceLocation where;  // of the operator
    NodePtr operand;
  };
  ChainNode(SourceLocation w, NodePtr f) : ScriptNode(std::move(w)), first(std::move(f)) {}
  ScriptValue Evaluate(ScriptEnvironment& env) const override;
  NodePtr first;
  std::vector<Link> rest;
};

// cond ? a : b, and the short-circuit && and ||.
struct ConditionalNode : ScriptNode {
  ConditionalNode(SourceLocation w, NodePtr c, NodePtr a, NodePtr b)
      : ScriptNode(std::move(w)), condition(std::move(c)), ifTrue(std::move(a)), ifFalse(std::move(b)) {}
  ScriptValue Evaluate(ScriptEnvironment& env) const override;
  NodePtr condition, ifTrue, ifFalse;
};
struct LogicalNode : ScriptNode {
  LogicalNode(SourceLocation w, TokenKind o, NodePtr a, NodePtr b)
      : ScriptNode(std::move(w)), op(o), left(std::move(a)), right(std::move(b)) {}
  ScriptValue Evaluate(ScriptEnvironment& env) const override;
  TokenKind op;
  NodePtr left, right;
};

struct AssignmentNode : ScriptNode {
  AssignmentNode(SourceLocation w, std::string n, NodePtr v)
      : ScriptNode(std::move(w)), name(std::move(n)), value(std::move(v)) {}
  ScriptValue Evaluate(ScriptEnvironment& env) const override;  // Void
  std::string name;
  NodePtr value;
};

// An expression as a statement: a clip result becomes `last`.
struct ExpressionStatementNode : ScriptNode {
  ExpressionStatementNode(SourceLocation w, NodePtr e) : ScriptNode(std::move(w)), expression(std::move(e)) {}
  ScriptValue Evaluate(ScriptEnvironment& env) const override;
  NodePtr expression;
};

// return expression: ends the script with that value.
struct ReturnNode : ScriptNode {
  ReturnNode(SourceLocation w, NodePtr e) : ScriptNode(std::move(w)), expression(std::move(e)) {}
  ScriptValue Evaluate(ScriptEnvironment& env) const override;
  NodePtr expression;
};

// A whole script: its value is that of its final expression statement, or `last` when the
// script ends with an assignment or a call without a result.
struct ScriptBodyNode : ScriptNode {
  using ScriptNode::ScriptNode;
  ScriptValue Evaluate(ScriptEnvironment& env) const override;
  std::vector<NodePtr> statements;
};
