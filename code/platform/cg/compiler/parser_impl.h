// The parser's state, shared by its declaration, statement and expression halves.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cg/compiler/ast.h"
#include "cg/compiler/diagnostics.h"
#include "cg/compiler/parser.h"
#include "cg/compiler/token.h"

namespace cg::compiler {

class Parser {
 public:
  Parser(std::span<const Token> tokens, Arena& arena, TypeTable& types, DiagnosticSink& sink,
         TranslationUnit& unit);
  void ParseUnit();
  bool Abandoned() const { return too_deep_; }

  // Expressions (parser_expr.cpp).
  Expr* ParseExpression();            // with the comma operator
  Expr* ParseAssignment();            // without
  Expr* ParseInitializer();           // an assignment expression or { ... }

 private:
  friend struct DepthGuard;
  // Tokens.
  const Token& Peek(size_t ahead = 0) const {
    size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  bool At(TokenKind k) const { return Peek().kind == k; }
  bool AtEnd() const { return At(TokenKind::kEndOfFile); }
  const Token& Next() {
    const Token& t = Peek();
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool Accept(TokenKind k) {
    if (!At(k)) return false;
    Next();
    return true;
  }
  bool Expect(TokenKind k, std::string_view context) { return Accept(k) || ExpectFailed(k, context); }
  bool ExpectFailed(TokenKind k, std::string_view context);  // reports; false
  void Error(SourceLocation loc, std::string message);
  void ErrorAtToken(std::string message) { Error(Peek().loc, std::move(message)); }
  std::string Describe(const Token& t) const;

  // Recovery.
  void SkipToStatementEnd();
  void SkipToDeclarationEnd();
  void SkipBalanced(TokenKind open, TokenKind close);

  // Nesting.
  bool Enter() { return ++depth_ <= kMaxNesting || TooDeep(); }
  bool TooDeep();  // reports once and gives up on the rest of the input; false
  void Leave() { --depth_; }

  // Types.
  const Type* LookupTypeName(std::string_view name) const;
  bool AtTypeName(size_t ahead = 0) const;
  bool AtQualifier(size_t ahead = 0) const;
  bool AtDeclarationStart() const;
  uint32_t ParseQualifiers();
  const Type* ParseTypeSpecifier(bool* declared_struct);
  StructDecl* ParseStructBody(std::string_view name, SourceLocation loc);

  // Declarations (parser.cpp).
  void ParseTopLevel();
  void ParseTypedef(uint32_t qualifiers);
  void ParseDeclarators(uint32_t qualifiers, const Type* base, VarKind kind, SourceLocation loc,
                        std::vector<VarDecl*>& out);
  void ParseFunction(uint32_t qualifiers, const Type* return_type, const Token& name);
  VarDecl* ParseParameter(int index);
  void ParseSemantics(VarDecl* var);
  void ParseSemanticsOf(std::string_view* semantic, SourceLocation* loc,
                        std::string_view* register_name);
  std::string_view ParseAnnotations();
  void ParseArrayDims(std::vector<Expr*>& dims);

  // Statements.
  Stmt* ParseStatement();
  Stmt* ParseBlock();
  Stmt* ParseDeclarationStatement();
  Stmt* NewStmt(StmtKind kind, SourceLocation loc);

  // Expressions (parser_expr.cpp).
  Expr* ParseConditional();
  Expr* ParseBinary(int min_precedence);
  Expr* ParseUnary();
  Expr* ParsePostfix(Expr* e);
  Expr* ParsePrimary();
  Expr* ParseCallArguments(Expr* call);
  Expr* NewExpr(ExprKind kind, SourceLocation loc);
  Expr* ErrorExpr(SourceLocation loc);
  // Sets e's height from its children; an error node in its place when it is too tall.
  Expr* Finish(Expr* e);

  std::span<const Token> tokens_;
  size_t pos_ = 0;
  Arena& arena_;
  TypeTable& types_;
  DiagnosticSink& sink_;
  TranslationUnit& unit_;
  const BuiltinTypes& builtins_;
  int depth_ = 0;
  bool too_deep_ = false;
  bool panic_ = false;  // an error was reported since the last recovery point
  bool quiet_ = false;  // input abandoned (too deep): no more messages
  bool last_decl_failed_ = false;
  // True when the token just consumed ends a statement or declaration (recovery can stop).
  bool JustSynced() const {
    return pos_ > 0 && (tokens_[pos_ - 1].kind == TokenKind::kSemicolon ||
                        tokens_[pos_ - 1].kind == TokenKind::kRBrace);
  }
  FunctionDecl* current_function_ = nullptr;
  // Struct and typedef names in scope, innermost last; scope_marks_ remembers block starts.
  struct TypeName {
    std::string_view name;
    const Type* type;
  };
  std::vector<TypeName> type_names_;
  std::vector<size_t> scope_marks_;
  // Reused stacks for building node lists without allocating per node.
  std::vector<Expr*> expr_stack_;
  std::vector<Stmt*> stmt_stack_;
  std::vector<VarDecl*> var_stack_;
};

}  // namespace cg::compiler
