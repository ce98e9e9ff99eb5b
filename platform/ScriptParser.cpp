/*
 * Turns script text into a syntax tree by recursive descent over a token list. A body is a run of
 * statements ended by line breaks, and each level of precedence has its own step, from ?: through
 * the logical, comparison and arithmetic operators down to single values. The steps share the read
 * position and the count of open parentheses, which decides whether line breaks matter. The first
 * error is thrown as a ScriptError with its place, so a caller gets a whole tree or none. Limits
 * on both recursion and tree depth protect the stack.
 */
#include "platform/ScriptParser.h"

#include <algorithm>
#include <strings.h>

namespace {

// Keywords arrive as plain identifiers and ignore case, so Return and TRUE work; a quoted "return"
// is a String token and does not match.
bool IsKeyword(const Token& t, const char* word) {
  return t.kind == TokenKind::Identifier && strcasecmp(t.text.c_str(), word) == 0;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens(std::move(tokens)) {}

  std::unique_ptr<ScriptBodyNode> ParseBody() {
    auto body = std::make_unique<ScriptBodyNode>(Peek().where);
    while (Peek().kind != TokenKind::End) {
      if (Peek().kind == TokenKind::NewLine) {
        Next();
        continue;
      }
      body->statements.push_back(ParseStatement());
      const Token& after = Peek();
      // Two statements on one line are an error: a = 1 b = 2 stops at b.
      if (after.kind != TokenKind::NewLine && after.kind != TokenKind::End) Unexpected(after);
    }
    return body;
  }

 private:
  // Nesting of the recursive descent itself, bounded so that hostile input cannot exhaust
  // the stack.
  class DepthGuard {
   public:
    explicit DepthGuard(Parser& p) : parser(p) {
      // A pair of parentheses counts twice, in ParseExpression and in ParseUnary, yet adds no node
      // to the tree. Checked would therefore not notice a long run of "(", and this count does.
      if (++parser.nesting > 3 * kMaxExpressionDepth) parser.TooDeep(parser.Peek());
    }
    ~DepthGuard() { --parser.nesting; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    Parser& parser;
  };

  // Looks ahead without consuming, counting only tokens that matter at the current parenthesis
  // depth. The token list must finish with End: that is where the search stops, so looking too far
  // ahead gives End.
  const Token& Peek(size_t ahead = 0) {
    size_t i = index;
    for (;;) {
      while (parens > 0 && tokens[i].kind == TokenKind::NewLine) ++i;  // lines may break inside ()
      if (ahead == 0 || tokens[i].kind == TokenKind::End) return tokens[i];
      --ahead;
      ++i;
    }
  }
  const Token& Next() {
    while (parens > 0 && tokens[index].kind == TokenKind::NewLine) ++index;
    const Token& t = tokens[index];
    // End is not consumed, so reading on at the end keeps returning it. The references handed out
    // stay valid after further calls because the token list does not change during parsing.
    if (t.kind != TokenKind::End) ++index;
    return t;
  }
  const Token& Expect(TokenKind kind) {
    if (Peek().kind != kind) Unexpected(Peek(), kind);
    return Next();
  }
  // Covers punctuation such as parentheses and commas too; it serves to decide what error messages
  // put in quotes.
  static bool IsOperator(TokenKind k) {
    return k != TokenKind::Identifier && k != TokenKind::Int && k != TokenKind::Float &&
           k != TokenKind::String && k != TokenKind::NewLine && k != TokenKind::End;
  }
  static std::string Describe(TokenKind kind, const std::string& text) {
    if (!text.empty() && (kind == TokenKind::Identifier || kind == TokenKind::Int || kind == TokenKind::Float))
      return "'" + text + "'";
    if (IsOperator(kind)) return "'" + std::string(TokenKindName(kind)) + "'";
    return TokenKindName(kind);
  }
  [[noreturn]] void Unexpected(const Token& t) {
    throw ScriptError{LocatedMessage("Script: unexpected " + Describe(t.kind, t.text), t.where)};
  }
  [[noreturn]] void Unexpected(const Token& t, TokenKind wanted) {
    throw ScriptError{LocatedMessage(
        "Script: expected " + Describe(wanted, "") + " but found " + Describe(t.kind, t.text), t.where)};
  }
  [[noreturn]] void TooDeep(const Token& t) {
    throw ScriptError{LocatedMessage("Script: expression nested too deeply", t.where)};
  }
  NodePtr Checked(NodePtr node) {
    // Evaluation recurses through the tree, so its depth needs a limit of its own. The error is
    // placed at the token after the node, where parsing stands.
    if (node->depth > kMaxExpressionDepth) TooDeep(Peek());
    return node;
  }
  static int DepthOf(const NodePtr& n) { return n ? n->depth : 0; }

  NodePtr ParseStatement() {
    const Token& first = Peek();
    if (IsKeyword(first, "return")) {
      SourceLocation where = Next().where;
      return std::make_unique<ReturnNode>(where, ParseExpression());
    }
    // The word is dropped, so global x = 1 parses like x = 1. It is an ordinary name unless an
    // identifier follows, so global = 1 assigns a variable called global.
    size_t nameAt = IsKeyword(first, "global") && Peek(1).kind == TokenKind::Identifier ? 1 : 0;
    // Assignment is recognised by looking ahead, as it is a statement and no operator of
    // expressions; x == 1 has a different token and goes on to the expression below.
    if (Peek(nameAt).kind == TokenKind::Identifier && Peek(nameAt + 1).kind == TokenKind::Assign) {
      if (nameAt) Next();
      const Token& name = Next();
      Next();  // '='
      SourceLocation where = name.where;
      std::string text = name.text;
      NodePtr value = ParseExpression();
      auto node = std::make_unique<AssignmentNode>(where, text, std::move(value));
      // Read through the node, because the local pointer was moved from. The other nodes take
      // their depth the same way.
      node->depth = 1 + DepthOf(node->value);
      return node;
    }
    SourceLocation where = first.where;
    NodePtr expression = ParseExpression();
    auto node = std::make_unique<ExpressionStatementNode>(where, std::move(expression));
    node->depth = 1 + DepthOf(node->expression);
    return node;
  }

  NodePtr ParseExpression() {
    DepthGuard guard(*this);
    NodePtr condition = ParseLogical(0);
    if (Peek().kind != TokenKind::Question) return condition;
    SourceLocation where = Next().where;
    // Both branches are full expressions, so a ? b : c ? d : e groups as a ? b : (c ? d : e).
    NodePtr a = ParseExpression();
    Expect(TokenKind::Colon);
    NodePtr b = ParseExpression();
    auto node = std::make_unique<ConditionalNode>(where, std::move(condition), std::move(a), std::move(b));
    node->depth = 1 + std::max({DepthOf(node->condition), DepthOf(node->ifTrue), DepthOf(node->ifFalse)});
    return Checked(std::move(node));
  }

  // level 0: ||, level 1: &&
  NodePtr ParseLogical(int level) {
    TokenKind op = level == 0 ? TokenKind::Or : TokenKind::And;
    // The operands of || are whole && runs, so a || b && c groups as a || (b && c).
    NodePtr left = level == 0 ? ParseLogical(1) : ParseChain(0);
    while (Peek().kind == op) {
      SourceLocation where = Next().where;
      NodePtr right = level == 0 ? ParseLogical(1) : ParseChain(0);
      auto node = std::make_unique<LogicalNode>(where, op, std::move(left), std::move(right));
      node->depth = 1 + std::max(DepthOf(node->left), DepthOf(node->right));
      // The tree so far becomes the left side of the next node, so each further operator adds
      // depth and a very long run of || reaches the limit.
      left = Checked(std::move(node));
    }
    return left;
  }

  // level 0: comparisons, 1: + ++ -, 2: * / %
  static bool InLevel(int level, TokenKind k) {
    switch (level) {
      case 0:
        return k == TokenKind::Equal || k == TokenKind::NotEqual || k == TokenKind::Less ||
               k == TokenKind::LessEqual || k == TokenKind::Greater || k == TokenKind::GreaterEqual;
      case 1: return k == TokenKind::Plus || k == TokenKind::PlusPlus || k == TokenKind::Minus;
      default: return k == TokenKind::Star || k == TokenKind::Slash || k == TokenKind::Percent;
    }
  }
  NodePtr ParseOperand(int level) { return level < 2 ? ParseChain(level + 1) : ParseUnary(); }
  NodePtr ParseChain(int level) {
    NodePtr first = ParseOperand(level);
    // A lone operand passes through without a chain around it, so the precedence levels add no
    // depth to simple values.
    if (!InLevel(level, Peek().kind)) return first;
    auto chain = std::make_unique<ChainNode>(first->where, std::move(first));
    int depth = DepthOf(chain->first);
    while (InLevel(level, Peek().kind)) {
      // Operators of one level go into a flat list that ChainNode works through from the left. For
      // 1 + 2 * 3 the list holds 1 and then + with the operand 2 * 3, which the next level parsed
      // as its own chain.
      const Token& op = Next();
      ChainNode::Link link{op.kind, op.where, nullptr};
      link.operand = ParseOperand(level);
      depth = std::max(depth, DepthOf(link.operand));
      chain->rest.push_back(std::move(link));
    }
    // Depth follows the deepest operand and not the number of operands, so a sum of hundreds of
    // terms is no deeper than one of two.
    chain->depth = 1 + depth;
    return Checked(std::move(chain));
  }

  // Prefix operators bind tighter than the binary ones and looser than the dot: !a == b is (!a) ==
  // b, and -c.Width is -(c.Width).
  NodePtr ParseUnary() {
    DepthGuard guard(*this);
    TokenKind k = Peek().kind;
    if (k == TokenKind::Minus || k == TokenKind::Plus || k == TokenKind::Not) {
      SourceLocation where = Next().where;
      NodePtr operand = ParseUnary();
      auto node = std::make_unique<UnaryNode>(where, k, std::move(operand));
      node->depth = 1 + DepthOf(node->operand);
      return Checked(std::move(node));
    }
    return ParsePostfix();
  }

  NodePtr ParsePostfix() {
    NodePtr value = ParsePrimary();
    while (Peek().kind == TokenKind::Dot) {
      Next();
      const Token& name = Expect(TokenKind::Identifier);
      auto call = std::make_unique<CallNode>(name.where, name.text);
      // The value before the dot becomes the first positional argument, so c.Trim(0, 10) is
      // Trim(c, 0, 10). It must go in before the written arguments are parsed, since those are
      // appended.
      call->arguments.push_back({"", std::move(value)});
      if (Peek().kind == TokenKind::LeftParen) ParseArguments(*call);
      value = Checked(Finish(std::move(call)));
    }
    return value;
  }

  NodePtr ParsePrimary() {
    const Token& t = Peek();
    switch (t.kind) {
      case TokenKind::Int: Next(); return std::make_unique<LiteralNode>(t.where, ScriptValue(t.intValue));
      case TokenKind::Float: Next(); return std::make_unique<LiteralNode>(t.where, ScriptValue(t.floatValue));
      case TokenKind::String: Next(); return std::make_unique<LiteralNode>(t.where, ScriptValue(t.text));
      case TokenKind::LeftParen: {
        Next();
        // Raised once "(" is read, so that line breaks up to the matching ")" are skipped. It is
        // lowered only after ")" is read, because a break may come before it; a break after it
        // ends the statement again.
        ++parens;
        NodePtr inner = ParseExpression();
        Expect(TokenKind::RightParen);
        --parens;
        return inner;
      }
      case TokenKind::Identifier: {
        if (IsKeyword(t, "true") || IsKeyword(t, "yes")) {
          Next();
          return std::make_unique<LiteralNode>(t.where, ScriptValue(true));
        }
        if (IsKeyword(t, "false") || IsKeyword(t, "no")) {
          Next();
          return std::make_unique<LiteralNode>(t.where, ScriptValue(false));
        }
        const Token& name = Next();
        // Whether a bare name is a variable or a function is left to evaluation. Outside
        // parentheses, a line break before "(" ends the name, so the "(" starts a new statement.
        if (Peek().kind != TokenKind::LeftParen) return std::make_unique<NameNode>(name.where, name.text);
        auto call = std::make_unique<CallNode>(name.where, name.text);
        ParseArguments(*call);
        return Checked(Finish(std::move(call)));
      }
      default: Unexpected(t);
    }
  }

  void ParseArguments(CallNode& call) {
    Expect(TokenKind::LeftParen);
    ++parens;
    if (Peek().kind != TokenKind::RightParen) {
      for (;;) {
        ArgumentNode argument;
        // Name and = together mark a named argument; Foo(x == 1) has the token for equality and
        // stays positional.
        if (Peek().kind == TokenKind::Identifier && Peek(1).kind == TokenKind::Assign) {
          argument.name = Next().text;
          Next();
        }
        // An expression must follow each comma, so Foo(1,) fails at the closing parenthesis.
        argument.value = ParseExpression();
        call.arguments.push_back(std::move(argument));
        if (Peek().kind != TokenKind::Comma) break;
        Next();
      }
    }
    Expect(TokenKind::RightParen);
    --parens;
  }
  // Called once all arguments are in place, including one from before a dot, so that the depth
  // covers them all.
  static NodePtr Finish(std::unique_ptr<CallNode> call) {
    int depth = 0;
    for (const ArgumentNode& a : call->arguments) depth = std::max(depth, DepthOf(a.value));
    call->depth = 1 + depth;
    return call;
  }

  std::vector<Token> tokens;
  size_t index = 0;
  // Parentheses open at the read position; above zero, Peek and Next skip line breaks.
  int parens = 0;
  // Number of DepthGuard objects alive, which is how deep the descent currently is.
  int nesting = 0;
};

}  // namespace

std::unique_ptr<ScriptBodyNode> ParseScript(const std::string& text, const std::string& fileName) {
  // The whole text is split into tokens first, so an error found by the tokenizer is reported
  // ahead of a syntax error on an earlier line.
  return Parser(TokenizeScript(text, fileName)).ParseBody();
}
