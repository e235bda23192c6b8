// Declarations and statements. Expressions are in parser_expr.cpp.
#include "cg/compiler/parser.h"

#include <algorithm>

#include "cg/compiler/check_names.h"
#include "cg/compiler/parser_impl.h"

namespace cg::compiler {

// Fills unit from the tokens and hands back the opposite of Abandoned(); the messages themselves
// go to sink. Semantics and register names are stored as views of the token text, not as arena
// copies, so the characters behind the tokens must outlive unit.
bool Parse(std::span<const Token> tokens, Arena& arena, TypeTable& types, DiagnosticSink& sink,
           TranslationUnit& unit) {
  // Static because the span below may point at it for as long as the parser runs. It stands in for
  // the end of input when there are no tokens.
  static const Token kEnd{};
  if (tokens.empty()) tokens = std::span<const Token>(&kEnd, 1);
  // Bytes that start no token were reported by the lexer; the grammar never sees them.
  std::vector<Token> filtered;
  // The list is copied only when there is something to drop; otherwise the caller's tokens are
  // used in place. The copy is declared outside this block because tokens views it until parsing
  // is over.
  if (std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == TokenKind::kUnknown; })) {
    for (const Token& t : tokens)
      if (t.kind != TokenKind::kUnknown) filtered.push_back(t);
    // The last token has to be the end of file: TooDeep() jumps to it and counts on the parsing
    // loops ending there.
    if (filtered.empty() || filtered.back().kind != TokenKind::kEndOfFile) filtered.push_back(kEnd);
    tokens = filtered;
  }
  Parser parser(tokens, arena, types, sink, unit);
  parser.ParseUnit();
  return !parser.Abandoned();
}

Parser::Parser(std::span<const Token> tokens, Arena& arena, TypeTable& types,
               DiagnosticSink& sink, TranslationUnit& unit)
    : tokens_(tokens),
      arena_(arena),
      types_(types),
      sink_(sink),
      unit_(unit),
      builtins_(BuiltinTypes::Get()) {
  // Room for a usual program, so that the lists grow once or not at all.
  expr_stack_.reserve(32);
  // The three stacks are scratch space shared by nested constructs. Each construct notes the size
  // as its mark, pushes its items, copies what lies above the mark into the arena and cuts back to
  // the mark. Leaving out the cut would hand the items to the enclosing list as well.
  stmt_stack_.reserve(32);
  var_stack_.reserve(32);
  unit_.decls.reserve(16);
  unit_.globals.reserve(8);
  unit_.functions.reserve(8);
}

// ---- tokens and errors ----

std::string Parser::Describe(const Token& t) const {
  // The end of file gets words of its own because it has no text worth quoting.
  switch (t.kind) {
    case TokenKind::kEndOfFile: return "end of file";
    case TokenKind::kIdentifier: return "identifier '" + std::string(t.text) + "'";
    case TokenKind::kIntLiteral:
    case TokenKind::kFloatLiteral: return "number '" + std::string(t.text) + "'";
    default: return "'" + std::string(t.text) + "'";
  }
}

// Reports the first error of a construct and drops those that follow from it. panic_ stays set
// until a recovery point (statement, struct member, block, function header or top-level
// declaration) clears it; quiet_, set by TooDeep(), is not cleared by any of them.
void Parser::Error(SourceLocation loc, std::string message) {
  if (panic_ || quiet_) return;
  panic_ = true;
  sink_.Error(loc, std::move(message));
}

// Consumes nothing, so the caller can still recover from the token that was found. The false it
// returns is there to be passed on.
bool Parser::ExpectFailed(TokenKind k, std::string_view context) {
  std::string message = "expected " + std::string(TokenKindName(k));
  if (!context.empty()) message += " " + std::string(context);
  message += ", found " + Describe(Peek());
  // A missing ';' is best shown right after the previous token.
  SourceLocation loc = Peek().loc;
  // There is no previous token at position 0, and then the error stays on the current one.
  if (k == TokenKind::kSemicolon && pos_ > 0) {
    const Token& prev = tokens_[pos_ - 1];
    loc = prev.loc;
    // For `color` at column 8 the error lands on column 13, just behind its five characters.
    loc.column += static_cast<uint32_t>(prev.text.size());
  }
  Error(loc, std::move(message));
  return false;
}

// Called with the cursor on the opening token. In `{ a { b } c }` the depth runs 1, 2, 1, 0 and
// the cursor ends behind the last brace. If the input ends first, it simply stops there.
void Parser::SkipBalanced(TokenKind open, TokenKind close) {
  int depth = 0;
  while (!AtEnd()) {
    TokenKind k = Next().kind;
    if (k == open) ++depth;
    if (k == close && --depth <= 0) return;
  }
}

// Recovery inside a block or struct: moves past the next ';', or past a whole braced group, so
// that the statements within a broken construct are not reported one by one.
void Parser::SkipToStatementEnd() {
  while (!AtEnd()) {
    if (At(TokenKind::kSemicolon)) {
      Next();
      return;
    }
    // The brace is left in place because it closes the enclosing block or struct, whose own loop
    // is waiting for it.
    if (At(TokenKind::kRBrace)) return;
    if (At(TokenKind::kLBrace)) {
      SkipBalanced(TokenKind::kLBrace, TokenKind::kRBrace);
      return;
    }
    Next();
  }
}

// Recovery at the top level. It differs from SkipToStatementEnd() in two ways: a '}' is consumed,
// as no enclosing block is there to claim it, and a ';' after a braced group goes with the group,
// as in `struct S { ... };`.
void Parser::SkipToDeclarationEnd() {
  while (!AtEnd()) {
    if (At(TokenKind::kSemicolon)) {
      Next();
      return;
    }
    if (At(TokenKind::kLBrace)) {
      SkipBalanced(TokenKind::kLBrace, TokenKind::kRBrace);
      Accept(TokenKind::kSemicolon);
      return;
    }
    if (At(TokenKind::kRBrace)) {
      Next();
      return;
    }
    Next();
  }
}

// Ends the parse by moving to the last token, where the loops that test AtEnd() stop. The message
// is given once; later calls only move the cursor again.
bool Parser::TooDeep() {
  if (!too_deep_) {
    too_deep_ = true;
    // An earlier error in the same construct would otherwise make Error() swallow this message.
    panic_ = false;
    Error(Peek().loc, "nesting is too deep (more than " + std::to_string(kMaxNesting) + " levels)");
    // Set after the call, since Error() checks it too. From here on, the missing braces and
    // semicolons that the unwinding callers run into stay unreported.
    quiet_ = true;
  }
  // Give up on the rest of the input: it is garbage or a deliberate attack.
  pos_ = tokens_.size() - 1;
  return false;
}

// ---- types ----

const Type* Parser::LookupTypeName(std::string_view name) const {
  // Searched from the newest entry back, so an inner struct or typedef hides an outer one of the
  // same name, and user types hide built-in ones. ParseBlock() and the 'for' statement cut the
  // list back when their scope ends.
  for (size_t i = type_names_.size(); i-- > 0;)
    if (type_names_[i].name == name) return type_names_[i].type;
  return builtins_.Lookup(name);
}

// Built-in type names are plain identifiers to the lexer, so only the lookup tells a type from a
// variable.
bool Parser::AtTypeName(size_t ahead) const {
  const Token& t = Peek(ahead);
  return t.kind == TokenKind::kIdentifier && LookupTypeName(t.text) != nullptr;
}

bool Parser::AtQualifier(size_t ahead) const {
  switch (Peek(ahead).kind) {
    case TokenKind::kConst:
    case TokenKind::kStatic:
    case TokenKind::kUniform:
    case TokenKind::kExtern:
    case TokenKind::kVarying:
    case TokenKind::kInline:
    case TokenKind::kIn:
    case TokenKind::kOut:
    case TokenKind::kInout:
    case TokenKind::kPacked:
    case TokenKind::kUnpacked: return true;
    // Not a keyword token, so it is matched by its text. ParseQualifiers() has to accept the same
    // set as this switch, or a declaration would be recognised here and then fail there.
    case TokenKind::kIdentifier: return Peek(ahead).text == "shared";
    default: return false;
  }
}

bool Parser::AtDeclarationStart() const {
  if (AtQualifier() || At(TokenKind::kStruct) || At(TokenKind::kTypedef)) return true;
  // `float4 c = x;` starts a declaration, while `float4(1, 0, 0, 1);` is an expression that
  // constructs a value; the '(' decides.
  if (AtTypeName()) return Peek(1).kind != TokenKind::kLParen;
  // `vec4 color = ...`: an unknown type name; parsed as a declaration for a better message.
  return At(TokenKind::kIdentifier) && Peek(1).kind == TokenKind::kIdentifier;
}

// Takes qualifiers in any order and number, possibly none, and ORs their bits together, so a
// repeated one changes nothing. Conflicting ones are not reported here.
uint32_t Parser::ParseQualifiers() {
  uint32_t q = 0;
  for (;;) {
    switch (Peek().kind) {
      case TokenKind::kConst: q |= kQualConst; break;
      case TokenKind::kStatic: q |= kQualStatic; break;
      case TokenKind::kUniform: q |= kQualUniform; break;
      case TokenKind::kExtern: q |= kQualExtern; break;
      case TokenKind::kVarying: q |= kQualVarying; break;
      case TokenKind::kInline: q |= kQualInline; break;
      case TokenKind::kIn: q |= kQualIn; break;
      case TokenKind::kOut: q |= kQualOut; break;
      case TokenKind::kInout: q |= kQualInOut; break;
      case TokenKind::kPacked:
      // Accepted and consumed, but no bit records them.
      case TokenKind::kUnpacked: break;
      case TokenKind::kIdentifier:
        if (Peek().text == "shared") {
          q |= kQualShared;
          break;
        }
        // Any other identifier is left for the caller, as it is probably the type name.
        return q;
      default: return q;
    }
    Next();
  }
}

// Gives back the error type instead of null when no type can be read, so callers can go on
// building the declaration. declared_struct tells them that a struct was defined or first
// mentioned here, in which case a bare ';' may follow without a variable name.
const Type* Parser::ParseTypeSpecifier(bool* declared_struct) {
  *declared_struct = false;
  if (Accept(TokenKind::kStruct)) {
    SourceLocation loc = Peek().loc;
    std::string_view name;
    if (At(TokenKind::kIdentifier)) name = Next().text;
    if (At(TokenKind::kLBrace)) {
      *declared_struct = true;
      StructDecl* decl = ParseStructBody(name, loc);
      return decl->type;
    }
    if (name.empty()) {
      Error(Peek().loc, "expected a struct name or '{', found " + Describe(Peek()));
      return builtins_.Error();
    }
    // A struct already known by this name is reused, whether or not its body has been seen.
    if (const Type* t = LookupTypeName(name); t && t->IsStruct()) return t;
    // A forward declaration: `struct S;` or `struct S` used before its body.
    auto* decl = arena_.New<StructDecl>();
    // The entry is registered while still incomplete. ParseStructBody() later fills in this same
    // declaration, so types handed out before the body see its members too.
    decl->name = name;
    decl->loc = loc;
    decl->type = types_.Struct(decl, name);
    type_names_.push_back({name, decl->type});
    unit_.structs.push_back(decl);
    *declared_struct = true;
    return decl->type;
  }
  const Token& t = Peek();
  if (t.kind != TokenKind::kIdentifier) {
    Error(t.loc, "expected a type, found " + Describe(t));
    return builtins_.Error();
  }
  // Consumed even if the name turns out to be unknown: in `vec4 color` the parse goes on at
  // `color` and the variable is still declared, with the error type.
  Next();
  if (const Type* type = LookupTypeName(t.text)) return type;
  std::string message = "unknown type '" + std::string(t.text) + "'";
  // A known GLSL name gives the better hint. Only without one is the spelling compared with the
  // built-in and user type names.
  if (std::string_view hint = CgNameForGlsl(t.text); !hint.empty()) {
    message += "; Cg calls it '" + std::string(hint) + "'";
  } else {
    ClosestName closest(t.text);
    for (std::string_view name : builtins_.Names()) closest.Consider(name);
    for (const TypeName& user : type_names_) closest.Consider(user.name);
    if (!closest.Best().empty()) message += "; did you mean '" + std::string(closest.Best()) + "'?";
  }
  // The declaration itself parses on: report without abandoning it.
  if (!panic_ && !quiet_) sink_.Error(t.loc, std::move(message));
  return builtins_.Error();
}

// Parses from '{' to '}' and completes a forward declaration of the same name if there is one. If
// the name belongs to a struct that is already complete, a new declaration is made, which hides
// the old one in lookups.
StructDecl* Parser::ParseStructBody(std::string_view name, SourceLocation loc) {
  StructDecl* decl = nullptr;
  if (!name.empty()) {
    const Type* existing = LookupTypeName(name);
    if (existing && existing->IsStruct() && !existing->struct_decl->complete)
      decl = const_cast<StructDecl*>(existing->struct_decl);
  }
  if (decl == nullptr) {
    decl = arena_.New<StructDecl>();
    // The placeholder only serves messages and the type table; an anonymous struct is not entered
    // among the type names and cannot be looked up.
    decl->name = name.empty() ? arena_.CopyString("<anonymous struct>") : name;
    decl->loc = loc;
    decl->type = types_.Struct(decl, decl->name);
    // Registered before the members are parsed, so the name is already a known type inside its own
    // body.
    if (!name.empty()) type_names_.push_back({name, decl->type});
    unit_.structs.push_back(decl);
  }
  Expect(TokenKind::kLBrace, "to begin the struct");
  size_t mark = var_stack_.size();
  while (!At(TokenKind::kRBrace) && !AtEnd()) {
    if (Accept(TokenKind::kSemicolon)) continue;
    SourceLocation member_loc = Peek().loc;
    uint32_t q = ParseQualifiers();
    bool nested = false;
    const Type* base = ParseTypeSpecifier(&nested);
    // A struct defined inside this one without a member name, as in `struct T { ... };`, adds a
    // type but no member.
    if (nested && Accept(TokenKind::kSemicolon)) continue;
    ParseDeclarators(q, base, VarKind::kMember, member_loc, var_stack_);
    if (!Expect(TokenKind::kSemicolon, "after the struct member")) {
      SkipToStatementEnd();
    }
    // Each member recovers on its own, so one bad member does not silence the errors of the next.
    panic_ = false;
  }
  Expect(TokenKind::kRBrace, "to end the struct");
  decl->members = arena_.Copy(var_stack_, mark);
  var_stack_.resize(mark);
  // The index is the member's place in the struct; with `float a, b; float c;` they get 0, 1 and
  // 2.
  for (size_t i = 0; i < decl->members.size(); ++i) decl->members[i]->index = static_cast<int>(i);
  // Set last: until then the struct counts as a forward declaration. ParseTopLevel() also relies
  // on it to tell a definition from a mere mention.
  decl->complete = true;
  return decl;
}

// ---- declarations ----

void Parser::ParseUnit() {
  while (!AtEnd() && !sink_.Stopped()) {
    size_t before = pos_;
    ParseTopLevel();
    // Saved before panic_ is cleared; ParseTopLevel() uses it to keep quiet about tokens left over
    // from the same mistake.
    last_decl_failed_ = panic_;
    // Skipping is left out when JustSynced() holds, because it would then swallow the declaration
    // that comes next.
    if (panic_ && !JustSynced()) SkipToDeclarationEnd();
    panic_ = false;
    if (pos_ == before) Next();  // always make progress
  }
}

void Parser::ParseTopLevel() {
  if (Accept(TokenKind::kSemicolon)) return;
  SourceLocation loc = Peek().loc;
  if (Accept(TokenKind::kTypedef)) {
    ParseTypedef(ParseQualifiers());
    return;
  }
  uint32_t q = ParseQualifiers();
  if (!At(TokenKind::kStruct) && !At(TokenKind::kIdentifier)) {
    // After a failed declaration, stray tokens are part of the same mistake.
    if (last_decl_failed_) {
      // Raised without a message: the caller then skips onwards and still counts this declaration
      // as failed, so the silence lasts until something parses.
      panic_ = true;
      Next();
      return;
    }
    Error(Peek().loc, "expected a declaration, found " + Describe(Peek()));
    return;
  }
  bool declared_struct = false;
  const Type* base = ParseTypeSpecifier(&declared_struct);
  // Qualifiers may also follow the type, as in `float4 const x`.
  q |= ParseQualifiers();
  if (declared_struct && !At(TokenKind::kSemicolon) && AtTypeName() && base->IsStruct() &&
      base->struct_decl->complete) {
    // `struct S { ... }` and then the next declaration: the ';' was forgotten.
    Expect(TokenKind::kSemicolon, "after the struct definition");
    // The next declaration is intact and the cursor stands on its type, so the panic is cleared to
    // keep ParseUnit() from skipping it.
    panic_ = false;
    TopLevelDecl d;
    d.kind = DeclKind::kStruct;
    d.structure = const_cast<StructDecl*>(base->struct_decl);
    d.loc = loc;
    unit_.decls.push_back(d);
    return;
  }
  if (declared_struct && Accept(TokenKind::kSemicolon)) {
    TopLevelDecl d;
    d.kind = DeclKind::kStruct;
    d.structure = const_cast<StructDecl*>(base->struct_decl);
    d.loc = loc;
    unit_.decls.push_back(d);
    return;
  }
  // Only a '(' right after the name makes it a function; anything else is parsed as a list of
  // variables.
  if (At(TokenKind::kIdentifier) && Peek(1).kind == TokenKind::kLParen) {
    const Token& name = Next();
    ParseFunction(q, base, name);
    return;
  }
  size_t mark = var_stack_.size();
  ParseDeclarators(q, base, VarKind::kGlobal, loc, var_stack_);
  TopLevelDecl d;
  d.kind = DeclKind::kVariables;
  d.variables = arena_.Copy(var_stack_, mark);
  d.loc = loc;
  var_stack_.resize(mark);
  // `float a, b;` gives one entry in decls, which keeps the source order, and two in globals.
  for (VarDecl* v : d.variables) unit_.globals.push_back(v);
  unit_.decls.push_back(d);
  Expect(TokenKind::kSemicolon, "after the declaration");
}

void Parser::ParseTypedef(uint32_t qualifiers) {
  (void)qualifiers;
  bool declared_struct = false;
  const Type* base = ParseTypeSpecifier(&declared_struct);
  do {
    if (!At(TokenKind::kIdentifier)) {
      Error(Peek().loc, "expected a name for the typedef, found " + Describe(Peek()));
      return;
    }
    const Token& name = Next();
    const Type* type = base;
    // Dimensions of a typedef must be literal: the checker has no place to complete them.
    std::vector<int> sizes;
    while (Accept(TokenKind::kLBracket)) {
      int size = 0;
      if (At(TokenKind::kIntLiteral)) size = static_cast<int>(ParseIntLiteral(Next().text).value);
      // The size is still 0 when the token is not an integer literal, so this one check covers
      // `[]`, names and values outside 1 to 65536.
      if (size <= 0 || size > 65536) Error(name.loc, "a typedef's array size must be a positive literal");
      sizes.push_back(size);
      Expect(TokenKind::kRBracket, "after the array size");
    }
    // Wrapped from the last dimension inwards to the first: `typedef float M[2][3]` makes an array
    // of 3 floats, then an array of 2 of those.
    for (size_t i = sizes.size(); i-- > 0;) type = types_.Array(type, sizes[i]);
    type_names_.push_back({name.text, type});
  } while (Accept(TokenKind::kComma));
  Expect(TokenKind::kSemicolon, "after the typedef");
}

void Parser::ParseArrayDims(std::vector<Expr*>& dims) {
  while (At(TokenKind::kLBracket)) {
    SourceLocation loc = Next().loc;
    if (Accept(TokenKind::kRBracket)) {
      // A null entry means empty brackets, whose size is still to be found. A size that failed to
      // parse is replaced by an error expression below, so that the two cannot be confused.
      dims.push_back(nullptr);
      continue;
    }
    Expr* size = ParseAssignment();
    if (size == nullptr) size = ErrorExpr(loc);
    dims.push_back(size);
    Expect(TokenKind::kRBracket, "after the array size");
  }
}

void Parser::ParseSemanticsOf(std::string_view* semantic, SourceLocation* loc,
                              std::string_view* register_name) {
  // Semantics and registers may follow one another, as in `: TEXCOORD0 : register(c4)`. If one
  // kind is given twice, the later one stands.
  while (At(TokenKind::kColon)) {
    Next();
    if (Accept(TokenKind::kRegister)) {
      Expect(TokenKind::kLParen, "after 'register'");
      // register(c0) or register(ps_3_0, c0): the last name is the register.
      while (At(TokenKind::kIdentifier) || At(TokenKind::kComma)) {
        const Token& t = Next();
        if (t.kind == TokenKind::kIdentifier) *register_name = t.text;
      }
      Expect(TokenKind::kRParen, "after the register");
      continue;
    }
    if (!At(TokenKind::kIdentifier)) {
      Error(Peek().loc, "expected a semantic after ':', found " + Describe(Peek()));
      return;
    }
    *loc = Peek().loc;
    *semantic = Next().text;
  }
}

void Parser::ParseSemantics(VarDecl* var) {
  ParseSemanticsOf(&var->semantic, &var->semantic_loc, &var->register_name);
}

std::string_view Parser::ParseAnnotations() {
  if (!At(TokenKind::kLess)) return {};
  Next();
  // The annotation is kept as plain text with one space between tokens, so the source's spacing is
  // lost: `<int a = 1;>` becomes `int a = 1 ;`.
  std::string text;
  int depth = 1;
  while (!AtEnd()) {
    const Token& t = Peek();
    if (t.kind == TokenKind::kLess) ++depth;
    if (t.kind == TokenKind::kGreater && --depth == 0) break;
    if (t.kind == TokenKind::kShr) {
      depth -= 2;
      if (depth <= 0) break;
    }
    if (!text.empty()) text += ' ';
    text += t.text;
    Next();
  }
  Expect(TokenKind::kGreater, "to end the annotations");
  return arena_.CopyString(text);
}

// Pushes one VarDecl for each name onto out and leaves marking, copying and cutting back to the
// caller. After an error, the variables before it stay in out. The closing ';' is the caller's as
// well.
void Parser::ParseDeclarators(uint32_t qualifiers, const Type* base, VarKind kind,
                              SourceLocation loc, std::vector<VarDecl*>& out) {
  (void)loc;
  do {
    if (!At(TokenKind::kIdentifier)) {
      Error(Peek().loc, "expected a name, found " + Describe(Peek()));
      return;
    }
    const Token& name = Next();
    auto* var = arena_.New<VarDecl>();
    var->var_kind = kind;
    var->name = name.text;
    var->loc = name.loc;
    var->base_type = base;
    var->qualifiers = qualifiers;
    // Null for globals, since it is set only while a function is being parsed.
    var->function = current_function_;
    size_t mark = expr_stack_.size();
    ParseArrayDims(expr_stack_);
    var->dims = arena_.Copy(expr_stack_, mark);
    expr_stack_.resize(mark);
    // With dimensions, type is left unset here, because their sizes are still unevaluated
    // expressions.
    if (var->dims.empty()) var->type = base;
    ParseSemantics(var);
    var->annotations = ParseAnnotations();
    if (Accept(TokenKind::kAssign)) {
      // An ordinary identifier unless a '{' follows, so a variable of this name can still be used
      // as an initialiser.
      if (At(TokenKind::kIdentifier) && Peek().text == "sampler_state" &&
          Peek(1).kind == TokenKind::kLBrace) {
        // Effect-file sampler states: the runtime sets sampler state itself.
        sink_.Warning(Peek().loc, "sampler_state blocks are ignored");
        Next();
        SkipBalanced(TokenKind::kLBrace, TokenKind::kRBrace);
      } else {
        var->init = ParseInitializer();
      }
    }
    out.push_back(var);
  } while (Accept(TokenKind::kComma));
}

VarDecl* Parser::ParseParameter(int index) {
  SourceLocation loc = Peek().loc;
  uint32_t q = ParseQualifiers();
  bool declared_struct = false;
  const Type* base = ParseTypeSpecifier(&declared_struct);
  q |= ParseQualifiers();
  auto* var = arena_.New<VarDecl>();
  var->var_kind = VarKind::kParam;
  var->loc = loc;
  var->base_type = base;
  var->qualifiers = q;
  var->index = index;
  var->function = current_function_;
  // The name is optional, as in the prototype `float f(float);`. Without one, the location stays
  // at the parameter's first token.
  if (At(TokenKind::kIdentifier)) {
    var->loc = Peek().loc;
    var->name = Next().text;
  }
  size_t mark = expr_stack_.size();
  ParseArrayDims(expr_stack_);
  var->dims = arena_.Copy(expr_stack_, mark);
  expr_stack_.resize(mark);
  if (var->dims.empty()) var->type = base;
  ParseSemantics(var);
  var->annotations = ParseAnnotations();
  if (Accept(TokenKind::kAssign)) var->init = ParseInitializer();
  return var;
}

void Parser::ParseFunction(uint32_t qualifiers, const Type* return_type, const Token& name) {
  auto* fn = arena_.New<FunctionDecl>();
  fn->name = name.text;
  fn->loc = name.loc;
  fn->return_type = return_type;
  fn->qualifiers = qualifiers;
  // Set before the parameters are parsed so that they and the locals record their function; it has
  // to be reset on the way out, or later globals would seem to belong to it.
  current_function_ = fn;
  Expect(TokenKind::kLParen, "");
  size_t mark = var_stack_.size();
  // `f(void)` means no parameters. The ')' is checked too, so that a parameter merely starting
  // with `void` still reaches ParseParameter().
  if (At(TokenKind::kIdentifier) && Peek().text == "void" && Peek(1).kind == TokenKind::kRParen)
    Next();
  if (!At(TokenKind::kRParen)) {
    int index = 0;
    do {
      if (!Enter()) break;
      var_stack_.push_back(ParseParameter(index++));
      Leave();
      if (panic_) break;
    } while (Accept(TokenKind::kComma));
  }
  fn->params = arena_.Copy(var_stack_, mark);
  var_stack_.resize(mark);
  if (!panic_) Expect(TokenKind::kRParen, "after the parameters");
  // A broken parameter list is dealt with here rather than in ParseUnit(), so that the body is
  // still parsed and its own errors are found.
  if (panic_) {
    // Skip the rest of the parameter list and, if there is one, the body.
    while (!AtEnd() && !At(TokenKind::kLBrace) && !At(TokenKind::kSemicolon)) Next();
    panic_ = false;
  }
  // A register on a function is parsed for the sake of the grammar and then dropped.
  std::string_view unused_register;
  ParseSemanticsOf(&fn->semantic, &fn->semantic_loc, &unused_register);
  fn->annotations = ParseAnnotations();
  TopLevelDecl d;
  d.kind = DeclKind::kFunction;
  d.function = fn;
  d.loc = name.loc;
  // Entered before the body is parsed. A prototype makes an entry of its own without a body,
  // separate from that of the definition.
  unit_.decls.push_back(d);
  unit_.functions.push_back(fn);
  if (At(TokenKind::kLBrace)) {
    fn->body = ParseBlock();
  } else {
    Expect(TokenKind::kSemicolon, "after the function declaration");
  }
  current_function_ = nullptr;
}

// ---- statements ----

Stmt* Parser::NewStmt(StmtKind kind, SourceLocation loc) {
  Stmt* s = arena_.New<Stmt>();
  s->kind = kind;
  s->loc = loc;
  return s;
}

Stmt* Parser::ParseBlock() {
  Stmt* block = NewStmt(StmtKind::kBlock, Peek().loc);
  Expect(TokenKind::kLBrace, "");
  // Structs and typedefs declared in the block are forgotten at its end, when the list is cut back
  // to this size.
  scope_marks_.push_back(type_names_.size());
  size_t mark = stmt_stack_.size();
  while (!At(TokenKind::kRBrace) && !AtEnd() && !sink_.Stopped()) {
    size_t before = pos_;
    Stmt* s = ParseStatement();
    if (s) stmt_stack_.push_back(s);
    // A statement that consumed nothing would otherwise be tried again forever.
    if (pos_ == before) Next();
  }
  Expect(TokenKind::kRBrace, "to end the block");
  // A missing '}' has been reported by now; clearing the panic keeps the enclosing statement from
  // skipping code because of it.
  panic_ = false;
  block->stmts = arena_.Copy(stmt_stack_, mark);
  stmt_stack_.resize(mark);
  type_names_.resize(scope_marks_.back());
  scope_marks_.pop_back();
  return block;
}

Stmt* Parser::ParseDeclarationStatement() {
  Stmt* s = NewStmt(StmtKind::kDecl, Peek().loc);
  if (Accept(TokenKind::kTypedef)) {
    ParseTypedef(ParseQualifiers());
    // A typedef only changes the known type names, so nothing but an empty statement is left in
    // the tree. The same goes for a struct declared without variables.
    s->kind = StmtKind::kEmpty;
    return s;
  }
  uint32_t q = ParseQualifiers();
  bool declared_struct = false;
  const Type* base = ParseTypeSpecifier(&declared_struct);
  q |= ParseQualifiers();
  if (declared_struct && Accept(TokenKind::kSemicolon)) {
    s->kind = StmtKind::kEmpty;
    return s;
  }
  size_t mark = var_stack_.size();
  ParseDeclarators(q, base, VarKind::kLocal, s->loc, var_stack_);
  s->decls = arena_.Copy(var_stack_, mark);
  var_stack_.resize(mark);
  Expect(TokenKind::kSemicolon, "after the declaration");
  return s;
}

// Parses one statement and recovers from its errors itself, so callers can go straight on. The
// result is null only when Enter() refuses, which also means that a loop or 'if' may be left with
// a null body.
Stmt* Parser::ParseStatement() {
  if (!Enter()) return nullptr;
  const Token& t = Peek();
  Stmt* s = nullptr;
  switch (t.kind) {
    case TokenKind::kLBrace: s = ParseBlock(); break;
    case TokenKind::kSemicolon:
      Next();
      s = NewStmt(StmtKind::kEmpty, t.loc);
      break;
    case TokenKind::kIf: {
      Next();
      s = NewStmt(StmtKind::kIf, t.loc);
      Expect(TokenKind::kLParen, "after 'if'");
      s->expr = ParseExpression();
      Expect(TokenKind::kRParen, "after the condition");
      s->body = ParseStatement();
      // The inner call looks for 'else' first, so in `if (a) if (b) x; else y;` it goes with `if
      // (b)`.
      if (Accept(TokenKind::kElse)) s->else_body = ParseStatement();
      break;
    }
    case TokenKind::kWhile: {
      Next();
      s = NewStmt(StmtKind::kWhile, t.loc);
      Expect(TokenKind::kLParen, "after 'while'");
      s->expr = ParseExpression();
      Expect(TokenKind::kRParen, "after the condition");
      s->body = ParseStatement();
      break;
    }
    case TokenKind::kDo: {
      Next();
      s = NewStmt(StmtKind::kDoWhile, t.loc);
      s->body = ParseStatement();
      Expect(TokenKind::kWhile, "after the body of 'do'");
      Expect(TokenKind::kLParen, "after 'while'");
      s->expr = ParseExpression();
      Expect(TokenKind::kRParen, "after the condition");
      Expect(TokenKind::kSemicolon, "after 'do ... while'");
      break;
    }
    case TokenKind::kFor: {
      Next();
      s = NewStmt(StmtKind::kFor, t.loc);
      // A type declared in the loop's header is known up to the end of the body, and no further.
      scope_marks_.push_back(type_names_.size());
      Expect(TokenKind::kLParen, "after 'for'");
      if (Accept(TokenKind::kSemicolon)) {
      } else if (AtDeclarationStart()) {
        // This call consumes the ';' itself, unlike ParseExpression() in the branch below.
        s->init = ParseDeclarationStatement();
      } else {
        s->init = NewStmt(StmtKind::kExpr, Peek().loc);
        s->init->expr = ParseExpression();
        Expect(TokenKind::kSemicolon, "after the loop's initialisation");
      }
      // An omitted condition or step leaves its field unset, as with `for (;;)`.
      if (!At(TokenKind::kSemicolon)) s->expr = ParseExpression();
      Expect(TokenKind::kSemicolon, "after the loop condition");
      if (!At(TokenKind::kRParen)) s->step = ParseExpression();
      Expect(TokenKind::kRParen, "after the loop's step");
      s->body = ParseStatement();
      type_names_.resize(scope_marks_.back());
      scope_marks_.pop_back();
      break;
    }
    case TokenKind::kBreak:
    case TokenKind::kContinue:
    case TokenKind::kDiscard:
      Next();
      s = NewStmt(t.kind == TokenKind::kBreak      ? StmtKind::kBreak
                  : t.kind == TokenKind::kContinue ? StmtKind::kContinue
                                                   : StmtKind::kDiscard,
                  t.loc);
      Expect(TokenKind::kSemicolon, ("after '" + std::string(t.text) + "'").c_str());
      break;
    case TokenKind::kReturn:
      Next();
      s = NewStmt(StmtKind::kReturn, t.loc);
      if (!At(TokenKind::kSemicolon)) s->expr = ParseExpression();
      Expect(TokenKind::kSemicolon, "after 'return'");
      break;
    case TokenKind::kSwitch:
    case TokenKind::kCase:
    case TokenKind::kDefault:
    case TokenKind::kGoto:
      // Error() sets panic_, so after the keyword the recovery below goes on: for `switch (x) {
      // ... }` it passes `(x)` and then the whole braced body, which yields one message rather
      // than one for each case.
      Error(t.loc, "'" + std::string(t.text) + "' is not supported by the vs_3_0 and ps_3_0 profiles");
      Next();
      s = NewStmt(StmtKind::kEmpty, t.loc);
      break;
    default:
      if (AtDeclarationStart()) {
        s = ParseDeclarationStatement();
      } else {
        s = NewStmt(StmtKind::kExpr, t.loc);
        s->expr = ParseExpression();
        Expect(TokenKind::kSemicolon, "after the expression");
      }
      break;
  }
  Leave();
  // Clearing the panic here lets the next statement report its own errors, and lets an enclosing
  // 'if' still find its 'else' after a broken body.
  if (panic_) {
    if (!JustSynced()) SkipToStatementEnd();
    panic_ = false;
  }
  return s;
}

}  // namespace cg::compiler
