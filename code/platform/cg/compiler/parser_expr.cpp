// Expressions, by precedence climbing with C's precedence and associativity.
#include <algorithm>

#include "cg/compiler/parser_impl.h"

namespace cg::compiler {

namespace {

struct BinaryInfo {
  Op op;
  int precedence;  // higher binds tighter; 0 = not a binary operator
};

BinaryInfo BinaryOf(TokenKind k) {
  switch (k) {
    case TokenKind::kPipePipe: return {Op::kLogicalOr, 1};
    case TokenKind::kAmpAmp: return {Op::kLogicalAnd, 2};
    case TokenKind::kPipe: return {Op::kBitOr, 3};
    case TokenKind::kCaret: return {Op::kBitXor, 4};
    case TokenKind::kAmp: return {Op::kBitAnd, 5};
    case TokenKind::kEqualEqual: return {Op::kEqual, 6};
    case TokenKind::kBangEqual: return {Op::kNotEqual, 6};
    case TokenKind::kLess: return {Op::kLess, 7};
    case TokenKind::kGreater: return {Op::kGreater, 7};
    case TokenKind::kLessEqual: return {Op::kLessEqual, 7};
    case TokenKind::kGreaterEqual: return {Op::kGreaterEqual, 7};
    case TokenKind::kShl: return {Op::kShiftLeft, 8};
    case TokenKind::kShr: return {Op::kShiftRight, 8};
    case TokenKind::kPlus: return {Op::kAdd, 9};
    case TokenKind::kMinus: return {Op::kSub, 9};
    case TokenKind::kStar: return {Op::kMul, 10};
    case TokenKind::kSlash: return {Op::kDiv, 10};
    case TokenKind::kPercent: return {Op::kMod, 10};
    default: return {Op::kNone, 0};
  }
}

// The operator of an assignment token (kNone for '='); false when not an assignment.
bool AssignmentOf(TokenKind k, Op* op) {
  switch (k) {
    case TokenKind::kAssign: *op = Op::kNone; return true;
    case TokenKind::kPlusAssign: *op = Op::kAdd; return true;
    case TokenKind::kMinusAssign: *op = Op::kSub; return true;
    case TokenKind::kStarAssign: *op = Op::kMul; return true;
    case TokenKind::kSlashAssign: *op = Op::kDiv; return true;
    case TokenKind::kPercentAssign: *op = Op::kMod; return true;
    case TokenKind::kAmpAssign: *op = Op::kBitAnd; return true;
    case TokenKind::kPipeAssign: *op = Op::kBitOr; return true;
    case TokenKind::kCaretAssign: *op = Op::kBitXor; return true;
    case TokenKind::kShlAssign: *op = Op::kShiftLeft; return true;
    case TokenKind::kShrAssign: *op = Op::kShiftRight; return true;
    default: return false;
  }
}

}  // namespace

Expr* Parser::NewExpr(ExprKind kind, SourceLocation loc) {
  Expr* e = arena_.New<Expr>();
  e->kind = kind;
  e->loc = loc;
  return e;
}

Expr* Parser::ErrorExpr(SourceLocation loc) {
  Expr* e = NewExpr(ExprKind::kIntLiteral, loc);
  e->type = builtins_.Error();
  return e;
}

Expr* Parser::Finish(Expr* e) {
  uint32_t h = 0;
  ForEachChild(e, [&](Expr* child) { h = std::max(h, child->height); });
  e->height = h + 1;
  if (e->height <= kMaxExpressionHeight) return e;
  if (!too_deep_) {
    too_deep_ = true;
    Error(e->loc, "expression is too complex (more than " + std::to_string(kMaxExpressionHeight) +
                      " levels)");
    quiet_ = true;
  }
  pos_ = tokens_.size() - 1;
  return ErrorExpr(e->loc);
}

Expr* Parser::ParseExpression() {
  Expr* e = ParseAssignment();
  while (At(TokenKind::kComma)) {
    SourceLocation loc = Next().loc;
    Expr* comma = NewExpr(ExprKind::kComma, loc);
    comma->a = e;
    comma->b = ParseAssignment();
    e = Finish(comma);
  }
  return e;
}

Expr* Parser::ParseAssignment() {
  if (!Enter()) return ErrorExpr(Peek().loc);
  Expr* lhs = ParseConditional();
  Op op;
  if (AssignmentOf(Peek().kind, &op)) {
    SourceLocation loc = Next().loc;
    Expr* assign = NewExpr(ExprKind::kAssign, loc);
    assign->op = op;
    assign->a = lhs;
    assign->b = ParseAssignment();
    lhs = Finish(assign);
  }
  Leave();
  return lhs;
}

Expr* Parser::ParseInitializer() {
  if (!At(TokenKind::kLBrace)) return ParseAssignment();
  if (!Enter()) return ErrorExpr(Peek().loc);
  Expr* list = NewExpr(ExprKind::kInitList, Next().loc);
  size_t mark = expr_stack_.size();
  while (!At(TokenKind::kRBrace) && !AtEnd()) {
    expr_stack_.push_back(ParseInitializer());
    if (panic_ || !Accept(TokenKind::kComma)) break;
  }
  Expect(TokenKind::kRBrace, "to end the initialiser list");
  list->args = arena_.Copy(expr_stack_, mark);
  expr_stack_.resize(mark);
  Leave();
  return Finish(list);
}

Expr* Parser::ParseConditional() {
  Expr* cond = ParseBinary(1);
  if (!At(TokenKind::kQuestion)) return cond;
  if (!Enter()) return cond;
  Expr* e = NewExpr(ExprKind::kConditional, Next().loc);
  e->a = cond;
  e->b = ParseExpression();
  Expect(TokenKind::kColon, "in the conditional expression");
  e->c = ParseConditional();
  Leave();
  return Finish(e);
}

Expr* Parser::ParseBinary(int min_precedence) {
  Expr* lhs = ParseUnary();
  for (;;) {
    BinaryInfo info = BinaryOf(Peek().kind);
    if (info.precedence < min_precedence || info.precedence == 0) return lhs;
    SourceLocation loc = Next().loc;
    if (!Enter()) return lhs;
    Expr* rhs = ParseBinary(info.precedence + 1);
    Leave();
    Expr* e = NewExpr(ExprKind::kBinary, loc);
    e->op = info.op;
    e->a = lhs;
    e->b = rhs;
    lhs = Finish(e);
  }
}

Expr* Parser::ParseUnary() {
  const Token& t = Peek();
  Op op = Op::kNone;
  switch (t.kind) {
    case TokenKind::kMinus: op = Op::kNegate; break;
    case TokenKind::kPlus: op = Op::kPlus; break;
    case TokenKind::kBang: op = Op::kNot; break;
    case TokenKind::kTilde: op = Op::kBitNot; break;
    case TokenKind::kPlusPlus: op = Op::kPreIncrement; break;
    case TokenKind::kMinusMinus: op = Op::kPreDecrement; break;
    case TokenKind::kLParen: {
      // (T)x is a cast when T names a type; (S)0 works for structs too.
      size_t ahead = 1;
      bool is_struct_keyword = Peek(1).kind == TokenKind::kStruct;
      if (is_struct_keyword) ahead = 2;
      if (AtTypeName(ahead) && Peek(ahead + 1).kind == TokenKind::kRParen) {
        Next();
        if (is_struct_keyword) Next();
        const Token& name = Next();
        Next();
        if (!Enter()) return ErrorExpr(t.loc);
        Expr* e = NewExpr(ExprKind::kCast, t.loc);
        e->target = LookupTypeName(name.text);
        e->a = ParseUnary();
        Leave();
        return Finish(e);
      }
      break;
    }
    default: break;
  }
  if (op == Op::kNone) return ParsePostfix(ParsePrimary());
  Next();
  if (!Enter()) return ErrorExpr(t.loc);
  Expr* e = NewExpr(ExprKind::kUnary, t.loc);
  e->op = op;
  e->a = ParseUnary();
  Leave();
  return Finish(e);
}

Expr* Parser::ParsePostfix(Expr* e) {
  for (;;) {
    const Token& t = Peek();
    if (t.kind == TokenKind::kDot) {
      Next();
      if (!At(TokenKind::kIdentifier)) {
        Error(Peek().loc, "expected a member name or swizzle after '.', found " + Describe(Peek()));
        return e;
      }
      const Token& name = Next();
      Expr* m = NewExpr(ExprKind::kMember, name.loc);
      m->a = e;
      m->name = name.text;
      e = Finish(m);
    } else if (t.kind == TokenKind::kLBracket) {
      Next();
      Expr* index = NewExpr(ExprKind::kIndex, t.loc);
      index->a = e;
      index->b = ParseExpression();
      Expect(TokenKind::kRBracket, "after the index");
      e = Finish(index);
    } else if (t.kind == TokenKind::kPlusPlus || t.kind == TokenKind::kMinusMinus) {
      Next();
      Expr* u = NewExpr(ExprKind::kUnary, t.loc);
      u->op = t.kind == TokenKind::kPlusPlus ? Op::kPostIncrement : Op::kPostDecrement;
      u->a = e;
      e = Finish(u);
    } else {
      return e;
    }
  }
}

Expr* Parser::ParseCallArguments(Expr* call) {
  Expect(TokenKind::kLParen, "");
  size_t mark = expr_stack_.size();
  if (!At(TokenKind::kRParen)) {
    do {
      expr_stack_.push_back(ParseAssignment());
      if (panic_) break;
    } while (Accept(TokenKind::kComma));
  }
  Expect(TokenKind::kRParen, "after the arguments");
  call->args = arena_.Copy(expr_stack_, mark);
  expr_stack_.resize(mark);
  return Finish(call);
}

Expr* Parser::ParsePrimary() {
  const Token& t = Peek();
  switch (t.kind) {
    case TokenKind::kIntLiteral: {
      Next();
      Expr* e = NewExpr(ExprKind::kIntLiteral, t.loc);
      IntLiteral lit = ParseIntLiteral(t.text);
      if (lit.overflow || lit.value > 0xffffffffull)
        sink_.Warning(t.loc, "integer literal '" + std::string(t.text) + "' is too large");
      e->int_value = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(lit.value)));
      if (lit.value <= 0x7fffffffull) e->int_value = static_cast<int64_t>(lit.value);
      e->name = t.text;
      return e;
    }
    case TokenKind::kFloatLiteral: {
      Next();
      Expr* e = NewExpr(ExprKind::kFloatLiteral, t.loc);
      FloatLiteral lit = ParseFloatLiteral(t.text);
      e->float_value = lit.value;
      e->target = lit.suffix == 'h'   ? builtins_.Scalar(ScalarKind::kHalf)
                  : lit.suffix == 'x' ? builtins_.Scalar(ScalarKind::kFixed)
                                      : builtins_.Float();
      e->name = t.text;
      return e;
    }
    case TokenKind::kTrue:
    case TokenKind::kFalse: {
      Next();
      Expr* e = NewExpr(ExprKind::kBoolLiteral, t.loc);
      e->bool_value = t.kind == TokenKind::kTrue;
      return e;
    }
    case TokenKind::kLParen: {
      Next();
      Expr* e = ParseExpression();
      e->parenthesized = true;
      Expect(TokenKind::kRParen, "to close the parenthesis");
      return e;
    }
    case TokenKind::kIdentifier: {
      // A type's name before '(' constructs; the name is looked up only there.
      if (const Type* type = Peek(1).kind == TokenKind::kLParen ? LookupTypeName(t.text) : nullptr;
          type != nullptr) {
        Next();
        Expr* e = NewExpr(ExprKind::kConstruct, t.loc);
        e->target = type;
        e->name = t.text;
        return ParseCallArguments(e);
      }
      Next();
      if (At(TokenKind::kLParen)) {
        Expr* e = NewExpr(ExprKind::kCall, t.loc);
        e->name = t.text;
        return ParseCallArguments(e);
      }
      Expr* e = NewExpr(ExprKind::kName, t.loc);
      e->name = t.text;
      return e;
    }
    case TokenKind::kLBrace:
      return ParseInitializer();
    default:
      Error(t.loc, "expected an expression, found " + Describe(t));
      return ErrorExpr(t.loc);
  }
}

}  // namespace cg::compiler
